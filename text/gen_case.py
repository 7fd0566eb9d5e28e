#!/usr/bin/env python3
"""Generates text/case_table.inc: the simple lowercase and uppercase mappings
of Unicode 15.0, in one table, which text/lower.cc includes.

Usage: python3 text/gen_case.py [UnicodeData.txt] > text/case_table.inc

The input defaults to /usr/share/unicode/UnicodeData.txt, which Debian's
unicode-data package provides (version 15.0.0 in Debian 12). Only fields 13
and 12, the simple lowercase and uppercase mappings, are used: no
SpecialCasing.txt, no locale rules. The generated source is committed, so
building needs neither this script nor the package. The file holds data
only; the lookup is written in text/lower.cc, and lookup() below does the
same.

The table is a three-stage trie over U+0000..the last mapped code point:
  kBlock[c >> SHIFT]               which distinct block of 2^SHIFT entries,
  kEntry[block << SHIFT | low bits] an index into kDelta (0: no mapping),
  kDelta[index]                    what to add to c for its lowercase and
                                   for its uppercase form.
A code point has most often only one of the two forms, so the pairs of
deltas are few and one trie serves both mappings. Blocks with the same
contents are stored once and SHIFT is chosen to make the three arrays
smallest. A lookup is a bound check and three loads.

The number of mapped code points and the table size go to standard error.
"""

import os
import sys

DEFAULT_INPUT = "/usr/share/unicode/UnicodeData.txt"
VERSION = "15.0.0"


def fail(message):
    sys.stderr.write("gen_case.py: %s\n" % message)
    sys.exit(1)


def check_version(path):
    # UnicodeData.txt does not name its version; the ReadMe.txt shipped beside
    # it does.
    readme = os.path.join(os.path.dirname(os.path.abspath(path)), "ReadMe.txt")
    try:
        with open(readme, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        sys.stderr.write("gen_case.py: warning: no %s; version not checked\n" % readme)
        return
    if "Version %s " % VERSION not in text:
        fail("%s does not describe Unicode %s" % (readme, VERSION))


def read_mappings(path):
    """{code point: (lowercase delta, uppercase delta)} for every code point
    that has either mapping."""
    mappings = {}
    if not os.path.exists(path):
        fail("%s not found (Debian: apt-get install unicode-data)" % path)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                fail("%s:%d: expected 15 fields" % (path, number))
            c = int(fields[0], 16)
            lower, upper = (int(fields[i], 16) - c if fields[i] else 0 for i in (13, 12))
            if lower or upper:
                mappings[c] = (lower, upper)
    # Ranges given as First/Last pairs (CJK, Hangul, ...) carry no case
    # mappings, so reading single lines is enough.
    return mappings


def build(mappings, shift):
    deltas = [(0, 0)] + sorted(set(mappings.values()))
    delta_index = {d: i for i, d in enumerate(deltas)}
    size = 1 << shift
    last = max(mappings)
    blocks = {}
    block_of = []
    for b in range((last >> shift) + 1):
        entries = tuple(
            delta_index[mappings[c]] if c in mappings else 0
            for c in range(b * size, (b + 1) * size))
        block_of.append(blocks.setdefault(entries, len(blocks)))
    entry = [e for block in blocks for e in block]  # dicts keep insertion order
    return block_of, entry, deltas


def table_bytes(tables):
    block_of, entry, deltas = tables
    return len(block_of) + len(entry) + 8 * len(deltas)


def lookup(tables, shift, last, c):
    """The deltas to c's lowercase and uppercase forms, as the C++ code
    finds them."""
    block_of, entry, deltas = tables
    if c > last:
        return (0, 0)
    return deltas[entry[(block_of[c >> shift] << shift) | (c & ((1 << shift) - 1))]]


def format_array(ctype, name, values, per_line, width=None):
    """A C++ array of `values`; with `width`, of arrays of that many."""
    dims = "[%d]" % len(values) + ("[%d]" % width if width else "")
    text = (lambda v: "{%s}" % ", ".join(map(str, v))) if width else str
    lines = ["const %s %s%s = {" % (ctype, name, dims)]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(text(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


OUTPUT = "text/case_table.inc"



def main():
    args = sys.argv[1:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        fail("usage: gen_case.py [UnicodeData.txt]")
    path = args[0] if args else DEFAULT_INPUT
    check_version(path)
    mappings = read_mappings(path)
    last = max(mappings)

    shift = min(range(3, 10), key=lambda s: table_bytes(build(mappings, s)))
    tables = build(mappings, shift)
    block_of, entry, deltas = tables
    if len(deltas) > 256 or max(block_of) > 255:
        fail("indexes no longer fit in a byte")
    for c in range(0x110000):
        if lookup(tables, shift, last, c) != mappings.get(c, (0, 0)):
            fail("table disagrees with the data at U+%04X" % c)

    size = table_bytes(tables)
    lowers = sum(1 for lower, _ in mappings.values() if lower)
    uppers = sum(1 for _, upper in mappings.values() if upper)
    arg = "" if path == DEFAULT_INPUT else " " + path
    out = sys.stdout
    out.write("// Generated by: python3 text/gen_case.py%s > %s\n" % (arg, OUTPUT))
    out.write("// Unicode %s simple case mappings: %d lowercase and %d uppercase,\n"
              "// %d bytes of tables.\n" % (VERSION, lowers, uppers, size))
    out.write("// Do not edit; regenerate instead.\n")
    out.write("// Included once, by text/lower.cc, which looks characters up in it.\n\n")
    out.write("constexpr char32_t kLast = 0x%X;\n" % last)
    out.write("constexpr int kShift = %d;\n" % shift)
    out.write("constexpr char32_t kMask = (1u << kShift) - 1;\n\n")
    out.write("// clang-format off\n")
    out.write(format_array("std::uint8_t", "kBlock", block_of, 24) + "\n\n")
    out.write(format_array("std::uint8_t", "kEntry", entry, 1 << min(shift, 5)) + "\n\n")
    out.write(format_array("std::int32_t", "kDelta", deltas, 6, 2) + "\n")
    out.write("// clang-format on\n")
    sys.stderr.write("gen_case.py: %d code points, shift %d, %d distinct blocks, %d pairs of "
                     "deltas, %d bytes\n" % (len(mappings), shift, len(set(block_of)), len(deltas),
                                             size))


if __name__ == "__main__":
    main()
