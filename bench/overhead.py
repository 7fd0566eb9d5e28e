#!/usr/bin/env python3
"""Overhead at scale: Sentrel supervising N running processes at a 1 s
interval. Measures the CPU seconds per second spent by Sentrel and the
children it waited for (tasklist probes), from /proc/PID/stat utime+stime+
cutime+cstime, against N times the CPU cost of one `pgrep -x` per second, and
Sentrel's resident memory (VmRSS, VmHWM).

  bench/overhead.py [--build build-bench] [--tasks 100] [--seconds 30] [--runs 3]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid, children=True):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14..17 of stat(5); fields[0] here is field 3 (state).
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime + (cutime + cstime if children else 0)) / TICK


def memory_kib(pid):
    found = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                found[key] = int(value.split()[0])
    return found


def pgrep_cpu(name, calls):
    """CPU seconds (user + system) of one `pgrep -x name`, as a median of
    batches of 20 calls."""
    per_call = []
    for _ in range(calls // 20):
        used = 0.0
        for _ in range(20):
            p = subprocess.Popen(["pgrep", "-x", name], stdout=subprocess.DEVNULL)
            _, _, usage = os.wait4(p.pid, 0)
            used += usage.ru_utime + usage.ru_stime
        per_call.append(used / 20)
    return statistics.median(per_call)


def run_once(args, work, names):
    out = open(os.path.join(work, "sentrel.out"), "wb")
    env = dict(os.environ, PATH="%s:/usr/bin:/bin" % os.path.join(args.build, "standins"))
    p = subprocess.Popen([os.path.join(args.build, "sentrel")], cwd=work, env=env,
                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)  # start-up and the first pass of every worker
        c0, t0 = cpu_seconds(p.pid), time.monotonic()
        time.sleep(args.seconds)
        c1, t1 = cpu_seconds(p.pid), time.monotonic()
        own = cpu_seconds(p.pid, children=False)
        mem = memory_kib(p.pid)
    finally:
        p.kill()
        p.wait()
        out.close()
    with open(os.path.join(work, "sentrel.out"), "rb") as f:
        crashes = f.read().count(b"Crash detected")
    return (c1 - c0) / (t1 - t0), own, mem, crashes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--tasks", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    work = tempfile.mkdtemp(prefix="sentrel-overhead-")
    procs = []
    try:
        names = ["svc-%03d.exe" % i for i in range(args.tasks)]
        for name in names:
            path = os.path.join(work, "programs", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copy(os.path.join(args.build, "testbin", "idle"), path)
            procs.append(subprocess.Popen([path], start_new_session=True))
        with open(os.path.join(work, "tasks.txt"), "w") as f:
            for name in names:
                f.write("%s | %s | %s | 1s\n" % (name, name, os.path.join(work, "programs", name)))

        print("processes in /proc: %d" % sum(e.isdigit() for e in os.listdir("/proc")))
        rates, mems = [], []
        for run in range(args.runs):
            rate, own, mem, crashes = run_once(args, work, names)
            rates.append(rate)
            mems.append(mem)
            print("run %d: %.4f CPU s/s (sentrel itself %.2f s in all), VmRSS %d KiB, "
                  "VmHWM %d KiB, crash lines %d" % (run + 1, rate, own, mem["VmRSS"],
                                                    mem["VmHWM"], crashes))
        pgrep = pgrep_cpu(names[0], 200)
        peer = args.tasks * pgrep
        rate = statistics.median(rates)
        print("pgrep -x: %.3f ms CPU per call; %d per second: %.4f CPU s/s" %
              (pgrep * 1e3, args.tasks, peer))
        print("median sentrel + children: %.4f CPU s/s; ratio to pgrep %.2f (target <= 1.2)" %
              (rate, rate / peer))
        print("median VmRSS %.2f MiB, VmHWM %.2f MiB (target < 8 MiB)" %
              (statistics.median(m["VmRSS"] for m in mems) / 1024,
               statistics.median(m["VmHWM"] for m in mems) / 1024))
    finally:
        for p in procs:
            p.send_signal(signal.SIGKILL)
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
