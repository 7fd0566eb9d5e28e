#!/usr/bin/env python3
"""Resident memory of Sentrel with 201 workers (or --workers): one task at
50 ms and the others at 1 s, all finding their process, after 8 s of
supervision. Prints VmRSS and
where the pages are: thread stacks, the heap, the program's own file.

With --wine BUILD-WIN, the same for sentrel.exe under Wine (its tasklist
double, a prefix made for the run). There the process also holds Wine's own
libraries, so an idle.exe under the same Wine is measured beside it and the
difference is what sentrel.exe costs.

    bench/footprint.py --build build-bench [--workers 201] [--wine build-win]
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def status(pid):
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile", "Threads"):
                out[key] = int(value.split()[0])
    return out


def breakdown(pid):
    """Resident KiB by kind of mapping."""
    kinds = collections.Counter()
    kind = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$", line)
            if m:
                size = (int(m.group(2), 16) - int(m.group(1), 16)) // 1024
                name = m.group(3)
                if not name:
                    kind = "thread stacks (256 KiB each)" if size == 256 else "other anonymous"
                elif name.startswith("["):
                    kind = name
                else:
                    kind = "file: " + os.path.basename(name)
            elif line.startswith("Rss:"):
                kinds[kind] += int(line.split()[1])
    return kinds


def tasks_text(image, path, workers):
    lines = ["fast | %s | %s | 50ms\n" % (image, path)]
    lines += ["task-%d | %s | %s | 1s\n" % (i, image, path) for i in range(workers - 1)]
    return "".join(lines)


def linux(build, seconds, workers):
    work = tempfile.mkdtemp(prefix="sentrel-footprint-")
    try:
        idle = os.path.join(work, "fp-idle")
        shutil.copy(os.path.join(build, "testbin", "idle"), idle)
        program = subprocess.Popen([idle], start_new_session=True)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "powershell"), "w") as f:
            f.write("#!/bin/sh\necho en-US\n")
        os.chmod(os.path.join(bin_dir, "powershell"), 0o755)
        with open(os.path.join(work, "tasks.txt"), "w") as f:
            f.write(tasks_text("fp-idle", idle, workers))
        env = {"PATH": "%s:%s:/usr/bin:/bin" % (bin_dir, os.path.join(build, "standins")),
               "LANG": "C.UTF-8"}
        sentrel = subprocess.Popen([os.path.join(build, "sentrel")], cwd=work, env=env,
                                   stdout=subprocess.DEVNULL, start_new_session=True)
        time.sleep(seconds)
        st, kinds = status(sentrel.pid), breakdown(sentrel.pid)
        sentrel.kill()
        sentrel.wait()
        program.kill()
        program.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("Linux: VmRSS %d KiB (%.2f MiB), RssAnon %d KiB, RssFile %d KiB, %d threads" %
          (st["VmRSS"], st["VmRSS"] / 1024, st["RssAnon"], st["RssFile"], st["Threads"]))
    for kind, kib in kinds.most_common():
        if kib:
            print("  %6d KiB  %s" % (kib, kind))
    return st["VmRSS"]


def wine(build, seconds, workers):
    work = tempfile.mkdtemp(prefix="sentrel-footprint-wine-")
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEARCH="win64",
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
    try:
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["wineserver", "-w"], env=env)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        for double in ("tasklist.exe", "powershell.exe"):
            shutil.copy(os.path.join(build, "doubles", double), bin_dir)
        idle = os.path.join(work, "fp-idle.exe")
        shutil.copy(os.path.join(build, "doubles", "idle.exe"), idle)
        env["WINEPATH"] = "Z:" + bin_dir.replace("/", "\\")
        with open(os.path.join(work, "tasks.txt"), "w") as f:
            f.write(tasks_text("fp-idle.exe", "Z:" + idle.replace("/", "\\"), workers))
        program = subprocess.Popen(["wine", idle], cwd=work, env=env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        sentrel = subprocess.Popen(["wine", os.path.join(build, "sentrel.exe")], cwd=work,
                                   env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)

        def rss_of(exe_name):
            # Wine's loader and the program itself both name the program on
            # their command lines: the program is the one with the threads.
            found = None
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        with open("/proc/%s/cmdline" % entry, "rb") as f:
                            if exe_name.encode() not in f.read():
                                continue
                        st = status(int(entry))
                    except OSError:
                        continue
                    if "VmRSS" in st and (not found or st["Threads"] > found["Threads"]):
                        found = st
            return found

        # Wine creates threads and processes slowly: wait until every worker
        # runs (the main, writer and status threads besides), then measure.
        end = time.monotonic() + 120
        while time.monotonic() < end:
            own = rss_of("sentrel.exe")
            if own and own["Threads"] >= workers + 3:
                break
            time.sleep(1)
        else:
            print("Wine: sentrel.exe never ran all its workers (%s threads)"
                  % (own["Threads"] if own else "no"))
        time.sleep(seconds)
        own, base = rss_of("sentrel.exe"), rss_of("fp-idle.exe")
        subprocess.run(["wineserver", "-k"], env=env)
        subprocess.run(["wineserver", "-w"], env=env)
        sentrel.wait()
        program.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not own or not base:
        print("Wine: sentrel.exe or idle.exe not found running")
        return None
    print("Wine: sentrel.exe VmRSS %d KiB with %d threads; idle.exe %d KiB; "
          "sentrel.exe's own share %d KiB (%.2f MiB)" %
          (own["VmRSS"], own["Threads"], base["VmRSS"], own["VmRSS"] - base["VmRSS"],
           (own["VmRSS"] - base["VmRSS"]) / 1024))
    return own["VmRSS"] - base["VmRSS"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--wine", help="MinGW build folder with sentrel.exe and doubles/")
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--workers", type=int, default=201)
    args = ap.parse_args()
    kib = linux(os.path.abspath(args.build), args.seconds, args.workers)
    print("%d workers; target at 201: at most 3.3 MiB: %s" %
          (args.workers, "met" if kib <= 3.3 * 1024 else "NOT met"))
    if args.wine:
        wine(os.path.abspath(args.wine), args.seconds, args.workers)


if __name__ == "__main__":
    sys.exit(main())
