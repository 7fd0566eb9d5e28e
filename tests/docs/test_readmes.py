"""README.zh-CN.md keeps in step with README.md, so that a change to the one
cannot leave the other telling an older story: the same sections at the same
levels, the same code blocks and the same figures, section by section.

What may differ is only what Sentrel prints on a Chinese system: a code block
of README.md that shows console output appears in README.zh-CN.md with every
English text of the message catalogue (console/catalogue.cc) in its Chinese
form, and README.zh-CN.md may show, besides, the Chinese template of tasks.txt.
"""

import difflib
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import kit  # noqa: E402

EN, ZH = "README.md", "README.zh-CN.md"

# A figure: a hexadecimal number, or digits with their separators and decimal
# point ("65,535", "0.0076", "1.5"), compared as written.
NUMBER = re.compile(r"0x[0-9A-Fa-f]+|\d+(?:[.,]\d+)*")


def catalogue(name):
    """The texts of one locale of console/catalogue.cc, in the order of its
    fields; adjacent literals are one text, as in C++."""
    source = kit.read(os.path.join(kit.ROOT, "console", "catalogue.cc")).decode()
    body = re.search(r"const Locale %s = \{(.*?)\n\};" % name, source, re.S).group(1)
    texts, text = [], ""
    for literal, comma in re.findall(r'"((?:[^"\\]|\\.)*)"|(,)', body):
        if comma:
            texts.append(text)
            text = ""
        else:
            text += re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m[1], m[1]), literal)
    return texts


EN_TEXTS, ZH_TEXTS = catalogue("enUS"), catalogue("zhCN")
ZH_TEMPLATE = ZH_TEXTS[-1]  # the whole first-run tasks.txt
# Each English text of the catalogue, cut at its %d and %s, and its Chinese
# form, longest first so that no text is replaced inside a longer one.
TRANSLATIONS = sorted(
    ((en, zh) for en_text, zh_text in zip(EN_TEXTS[:-1], ZH_TEXTS[:-1])
     for en, zh in zip(re.split(r"%[ds]", en_text), re.split(r"%[ds]", zh_text)) if en),
    key=lambda pair: -len(pair[0]))


def in_chinese(block):
    for en, zh in TRANSLATIONS:
        block = block.replace(en, zh)
    return block


class Section:
    def __init__(self, level, title):
        self.level, self.title = level, title
        self.prose = [title]  # the heading's text and every line outside a code block
        self.blocks = []  # each code block's lines, joined, ending in a line feed

    def figures(self):
        return set(NUMBER.findall("\n".join(self.prose + self.blocks)))


def sections(name):
    """A README's sections, in order: each heading starts one. Code blocks are
    indented by four blanks after a blank line, or fenced with ```."""
    found, block, fenced, blank = [], None, False, True

    def close():
        while block and not block[-1]:
            block.pop()
        found[-1].blocks.append("".join(l + "\n" for l in block))

    for line in kit.read(os.path.join(kit.ROOT, name)).decode().splitlines():
        if fenced:
            if line.startswith("```"):
                close()
                block, fenced = None, False
            else:
                block.append(line)
            continue
        if block is not None and (line.startswith("    ") or not line.strip()):
            block.append(line[4:])
        else:
            if block is not None:
                close()
                block = None
            heading = re.match(r"(#+) (.*)$", line)
            if heading:
                found.append(Section(len(heading[1]), heading[2]))
            elif line.startswith("```"):
                block, fenced = [], True
            elif line.startswith("    ") and blank:
                block = [line[4:]]
            else:
                found[-1].prose.append(line)
        blank = not line.strip()
    if block is not None:
        close()
    return found


def outline(found):
    return ["#" * s.level + " " + s.title for s in found]


def quoted(block):
    return "".join("    | " + l + "\n" for l in block.splitlines())


class InStep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.en, cls.zh = sections(EN), sections(ZH)
        for section in cls.zh:
            section.blocks = [b for b in section.blocks if b != ZH_TEMPLATE]

    def pairs(self):
        """The sections of the two READMEs side by side, with the name they
        are known by in a message."""
        if [s.level for s in self.en] != [s.level for s in self.zh]:
            self.fail("the sections differ, so that they cannot be compared one by one: "
                      "see test_same_sections")
        for en, zh in zip(self.en, self.zh):
            yield en, zh, "section %r (%s)" % (en.title, zh.title)

    def test_link_to_each_other_at_the_top(self):
        for name, other in ((EN, ZH), (ZH, EN)):
            head = kit.read(os.path.join(kit.ROOT, name)).decode().splitlines()[:3]
            self.assertTrue(any("](%s)" % other in l for l in head),
                            "%s links to %s in none of its first lines: %r" % (name, other, head))

    def test_same_sections(self):
        en, zh = outline(self.en), outline(self.zh)
        counts = []
        for level in range(1, 7):
            n_en, n_zh = (sum(s.level == level for s in found) for found in (self.en, self.zh))
            if n_en or n_zh:
                counts.append("level %d: %d in %s, %d in %s" % (level, n_en, EN, n_zh, ZH))
        side = ["%s %-60s %s" % (" " if a.count("#") == b.count("#") else "!", a, b)
                for a, b in zip(en + [""] * len(zh), zh + [""] * len(en)) if a or b]
        if [s.level for s in self.en] != [s.level for s in self.zh]:
            self.fail("%s and %s differ in their sections (! marks a level that differs):\n"
                      "%s\n%s" % (EN, ZH, "\n".join(counts), "\n".join(side)))

    def test_same_code_blocks(self):
        for en, zh, where in self.pairs():
            with self.subTest(section=en.title):
                # Each block of README.md, in the forms README.zh-CN.md may give it.
                forms = [(block, in_chinese(block)) for block in en.blocks]
                problems = []
                for block, chinese in forms:
                    if block not in zh.blocks and chinese not in zh.blocks:
                        problems.append("%s has this code block, which %s lacks%s:\n%s" % (
                            EN, ZH, "" if chinese == block else
                            " (as it stands, or with the catalogue's texts in Chinese)",
                            quoted(block)))
                for block in zh.blocks:
                    if not any(block in form for form in forms):
                        near = difflib.get_close_matches(block, [f[1] for f in forms], 1, 0)
                        diff = "".join(difflib.unified_diff(
                            near[0].splitlines(True), block.splitlines(True), EN, ZH, n=1)
                        ) if near else ""
                        problems.append("%s has this code block, which %s lacks:\n%s%s" % (
                            ZH, EN, quoted(block),
                            "nearest block of %s, as %s would show it:\n%s" % (EN, ZH, diff)
                            if diff else ""))
                if problems:
                    self.fail("%s:\n%s" % (where, "\n".join(problems)))
                # The same blocks, in the same order.
                self.assertEqual([next(f for f in forms if b in f)[0] for b in zh.blocks],
                                 en.blocks, "%s: the code blocks are in another order" % where)

    def test_same_figures(self):
        for en, zh, where in self.pairs():
            with self.subTest(section=en.title):
                en_figures, zh_figures = en.figures(), zh.figures()
                if en_figures != zh_figures:
                    self.fail("%s: %s states %s that %s does not; %s states %s that %s does not" % (
                        where, EN, ", ".join(sorted(en_figures - zh_figures)) or "nothing",
                        ZH, ZH, ", ".join(sorted(zh_figures - en_figures)) or "nothing", EN))

    def test_catalogue_is_read(self):
        # What the rule above relies on: the catalogue's texts were found, in
        # both languages, field for field.
        self.assertEqual(len(EN_TEXTS), len(ZH_TEXTS))
        self.assertIn(("Crash detected", "检测到异常退出"), TRANSLATIONS)
        self.assertTrue(ZH_TEMPLATE.startswith("# 任务名 |"), ZH_TEMPLATE)


if __name__ == "__main__":
    kit.main(verbosity=2)
