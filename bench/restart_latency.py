#!/usr/bin/env python3
"""Restart latency: the time from killing a supervised process to its new
instance running, with a 1 s interval. The kills fall at random points of the
worker's cycle, so the median should be about half the interval plus the cost
of a probe and a start, and the worst case at most the interval plus 100 ms.

  bench/restart_latency.py [--build build-bench] [--kills 30] [--interval 1s]
"""

import argparse
import ctypes
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PR_SET_CHILD_SUBREAPER = 36

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import pids_of  # noqa: E402


def reap():
    """Reaps the programs that cmd started and that we inherited."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


def wait_for_new(exe, old, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        new = [p for p in pids_of(exe) if p != old]
        if new:
            return new[0]
        time.sleep(0.002)
    raise SystemExit("no restart within %.0f s" % deadline)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--kills", type=int, default=30)
    ap.add_argument("--interval", default="1s")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    # Programs started through cmd outlive it; make them ours to reap.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    work = tempfile.mkdtemp(prefix="sentrel-latency-")
    exe = os.path.join(work, "victim.exe")
    shutil.copy(os.path.join(args.build, "testbin", "idle"), exe)
    with open(os.path.join(work, "tasks.txt"), "w") as f:
        f.write("victim | victim.exe | %s | %s\n" % (exe, args.interval))
    env = dict(os.environ, PATH="%s:/usr/bin:/bin" % os.path.join(args.build, "standins"))
    sentrel = subprocess.Popen([os.path.join(args.build, "sentrel")], cwd=work, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    rng = random.Random(1)
    latencies = []
    try:
        pid = wait_for_new(exe, None)  # the first start
        for _ in range(args.kills):
            time.sleep(rng.uniform(0.3, 1.3))  # a random point of the cycle
            os.kill(pid, signal.SIGKILL)
            start = time.monotonic()
            # Reap it at once: tasklist would list a zombie as running.
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
            pid = wait_for_new(exe, pid)
            latencies.append(time.monotonic() - start)
            reap()
    finally:
        sentrel.kill()
        sentrel.wait()
        for p in pids_of(exe):
            os.kill(p, signal.SIGKILL)
        time.sleep(0.1)
        reap()
        shutil.rmtree(work, ignore_errors=True)

    ms = sorted(x * 1000 for x in latencies)
    print("kills: %d, interval %s" % (len(ms), args.interval))
    print("restart latency ms: min %.0f, median %.0f, p90 %.0f, max %.0f" %
          (ms[0], statistics.median(ms), ms[int(len(ms) * 0.9) - 1], ms[-1]))


if __name__ == "__main__":
    sys.exit(main())
