#!/usr/bin/env python3
"""Sentrel against Debian's monit as the number of tasks grows: N copies of
a program that only sleeps (testbin/sleeper, as scale-0000 ...), each
checked every second, for each N in --tasks, Sentrel first and then monit
on the same programs, in one run.
The watchdogs are set up as bench/peers.py sets them up.

For each watchdog and N:
- start-up: its CPU from its start until --startup seconds later (every
  thread's schedstat, plus the children it reaped); for Sentrel also when
  the last of its workers ended its first check (the first time each worker
  thread is seen in its sleep between checks, polled every 100 ms);
- steady: its CPU s/s over a quiet --seconds after that, and its VmRSS;
- storm: every program killed at once (and reaped at once, as init would):
  the time until each runs again, the watchdog's CPU over that time, and
  the programs with more than one copy --settle seconds later. A watchdog
  that has not brought every program back after --storm-limit seconds is
  marked with the number still down.

  bench/scale.py [--build build-bench] [--tasks 10 100 300 1000] [--startup 15]
                 [--seconds 20] [--storm-limit 300] [--settle 3] [--only sentrel|monit]
                 [--timeline]

Check `ulimit -u` first: 1,000 programs and 1,000 workers need room under
it. Every process started here is killed at the end.
"""

import argparse
import ctypes
import os
import platform
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overhead import memory_kib  # noqa: E402
from peers import run_seconds, start_monit, start_sentrel  # noqa: E402
from restart_latency import reap  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PR_SET_CHILD_SUBREAPER = 36
# nanosleep and clock_nanosleep: where a worker waits between its checks.
SLEEPS = {"x86_64": {35, 230}, "aarch64": {101, 115}}[platform.machine()]


def running(folder):
    """The pids of every process whose executable is a program in `folder`,
    by program path: one look at /proc for all of them."""
    found = {}
    prefix = folder + "/"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue  # ended, a zombie, or a kernel thread
        if exe.startswith(prefix):
            found.setdefault(exe, []).append(int(entry))
    return found


def stray_programs():
    """Programs of earlier runs of this script still running: a watchdog
    would take one for its own program, which then never counts as down."""
    prefix = os.path.join(tempfile.gettempdir(), "sentrel-scale-")
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry).startswith(prefix):
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


class Programs:
    """N running copies of the sleeping program, under names of their own."""

    def __init__(self, build, work, count):
        self.folder = os.path.join(work, "programs")
        os.makedirs(self.folder)
        self.paths = []
        for i in range(count):
            path = os.path.join(self.folder, "scale-%04d" % i)
            shutil.copy(os.path.join(build, "testbin", "sleeper"), path)
            self.paths.append(path)

    def start_missing(self):
        now = running(self.folder)
        for path in self.paths:
            if path not in now:
                subprocess.Popen([path], start_new_session=True, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 60
        while len(running(self.folder)) < len(self.paths):
            if time.monotonic() > end:
                raise SystemExit("programs did not start")
            time.sleep(0.1)
        # One copy of each: a second copy left by a watchdog would count in
        # the next one's storm.
        for path, pids in running(self.folder).items():
            for pid in sorted(pids)[1:]:
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.2)
        reap()

    def kill_until_none(self):
        """Kills every copy, again and again until none is left: a restart
        that was under way when the watchdog was stopped starts a copy late,
        and a copy left running would count as running in the next run."""
        quiet = 0
        while quiet < 3:
            quiet = quiet + 1 if not self.kill_all() else 0
            time.sleep(0.2)
            reap()

    def kill_all(self):
        pids = [p for ps in running(self.folder).values() for p in ps]
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return pids


def thread_syscalls(pid):
    calls = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return calls
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, tid)) as f:
                calls[int(tid)] = int(f.read().split()[0])
        except (OSError, ValueError):
            pass  # running now ("running" has no number), or gone
    return calls


def start_up(proc, seconds, workers):
    """CPU from start until `seconds` later, and when the last worker was
    first seen sleeping (None when not all were, or not asked)."""
    start = time.monotonic()
    slept = set()
    last = None
    while time.monotonic() < start + seconds:
        if workers and last is None:
            for tid, call in thread_syscalls(proc.pid).items():
                if tid != proc.pid and call in SLEEPS:
                    slept.add(tid)
            # The workers and the status line's thread.
            if len(slept) >= workers + 1:
                last = time.monotonic() - start
            time.sleep(0.1)
        else:
            time.sleep(min(0.5, max(0.0, start + seconds - time.monotonic())))
    return run_seconds(proc.pid), last


def storm(proc, programs, limit, settle, timeline):
    c0 = run_seconds(proc.pid)
    old = programs.kill_all()
    start = time.monotonic()
    # Once the killed are reaped, every copy found is a new one, even under
    # a pid given again.
    while [p for p in old if os.path.exists("/proc/%d" % p)] and time.monotonic() < start + 5:
        reap()
        time.sleep(0.01)
    down = len(programs.paths)
    while time.monotonic() < start + limit:
        reap()
        now = running(programs.folder)
        down = sum(1 for path in programs.paths if path not in now)
        if timeline:
            print("  %.2f s: %d down" % (time.monotonic() - start, down), flush=True)
        if down == 0:
            break
        time.sleep(0.1)
    took = time.monotonic() - start
    cpu = run_seconds(proc.pid) - c0
    time.sleep(settle)
    reap()
    twice = sum(1 for pids in running(programs.folder).values() if len(pids) > 1)
    return took, cpu, down, twice


def measure(name, start, programs, args, workers):
    programs.start_missing()
    load = os.getloadavg()[0]
    proc = start()
    try:
        startup, last = start_up(proc, args.startup, workers)
        c0, t0 = run_seconds(proc.pid), time.monotonic()
        time.sleep(args.seconds)
        steady = (run_seconds(proc.pid) - c0) / (time.monotonic() - t0)
        rss = memory_kib(proc.pid)["VmRSS"]
        took, cpu, down, twice = storm(proc, programs, args.storm_limit, args.settle,
                                         args.timeline)
    finally:
        proc.kill()
        proc.wait()
    row = {"name": name, "tasks": len(programs.paths), "startup": startup, "last": last,
           "steady": steady, "rss": rss, "storm": took, "storm_cpu": cpu, "down": down,
           "twice": twice, "load": load}
    checked = "" if last is None else ", last worker's first check at %.2f s" % last
    back = ("all running again after %.2f s" % took if down == 0 else
            "%d still down after %.0f s" % (down, took))
    print("%-7s %4d tasks: start-up CPU %.3f s in %.0f s%s; steady %.4f CPU s/s; "
          "VmRSS %.1f MiB; storm: %s, CPU %.2f s, %d with a second copy "
          "(load %.1f at start)" % (name, len(programs.paths), startup, args.startup, checked,
                                    steady, rss / 1024, back, cpu, twice, load), flush=True)
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--tasks", type=int, nargs="+", default=[10, 100, 300, 1000])
    ap.add_argument("--startup", type=float, default=15)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--storm-limit", type=float, default=300)
    ap.add_argument("--settle", type=float, default=3)
    ap.add_argument("--only", choices=["sentrel", "monit"])
    ap.add_argument("--timeline", action="store_true", help="print the programs down during a storm")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    if args.only != "sentrel" and not shutil.which("monit"):
        raise SystemExit("monit is not installed")
    # Programs that setsid or cmd start outlive them; make them ours to reap.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    print("ulimit -u: %d; processes in /proc: %d; load %.1f" % (
        resource.getrlimit(resource.RLIMIT_NPROC)[0], sum(e.isdigit() for e in os.listdir("/proc")),
        os.getloadavg()[0]), flush=True)
    leftovers = stray_programs()
    if leftovers:
        print("killing %d programs left by an earlier run" % len(leftovers), flush=True)
        for pid in leftovers:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    rows = []
    for count in args.tasks:
        work = tempfile.mkdtemp(prefix="sentrel-scale-")
        programs = Programs(args.build, work, count)
        try:
            if args.only != "monit":
                rows.append(measure("Sentrel", lambda: start_sentrel(args.build, work, programs),
                                    programs, args, count))
            if args.only != "sentrel":
                rows.append(measure("monit", lambda: start_monit(work, programs), programs, args,
                                    0))
        finally:
            programs.kill_until_none()
            shutil.rmtree(work, ignore_errors=True)
    # Growth from 300 to 1,000 tasks, where both were measured.
    for name in ("Sentrel", "monit"):
        by = {r["tasks"]: r for r in rows if r["name"] == name}
        if 300 in by and 1000 in by and by[300]["down"] == 0 and by[1000]["down"] == 0:
            print("%s 1000 / 300 tasks: start-up CPU %.2fx, storm time %.2fx, storm CPU %.2fx"
                  % (name, by[1000]["startup"] / by[300]["startup"],
                     by[1000]["storm"] / by[300]["storm"],
                     by[1000]["storm_cpu"] / by[300]["storm_cpu"]))


if __name__ == "__main__":
    sys.exit(main())
