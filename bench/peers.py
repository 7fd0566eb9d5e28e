#!/usr/bin/env python3
"""Sentrel against Debian's monit, in one run, one after the other, on the
same idle programs: N copies of the idle test program (svc-000 ...), each
checked every second.

- Sentrel: one task at 1s per program, its build's stand-ins first on PATH
  (so its probe reads /proc itself).
- monit: `set daemon 1`, one `check process svc-NNN matching ...` per
  program whose start program runs it through `setsid -f`; its control,
  state, id and pid files in a folder of the run, `-I` (foreground), no HTTP.

For each: CPU s/s of the watchdog (its threads' run time in
/proc/PID/task/*/schedstat) and of the children it reaped (cutime + cstime of
/proc/PID/stat) over a quiet --seconds, its VmRSS, then
restart latency over --kills kills of a random program at a random moment
(from SIGKILL to a new process of that program in /proc, polled every 5 ms).
With --others, the quiet CPU of Sentrel is measured again with that many
more processes (sleeps) on the machine.

  bench/peers.py [--build build-bench] [--tasks 100 10] [--seconds 30] [--kills 10]
                 [--others 320]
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from overhead import cpu_seconds, memory_kib  # noqa: E402
from restart_latency import pids_of, reap  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PR_SET_CHILD_SUBREAPER = 36


def processes():
    return sum(e.isdigit() for e in os.listdir("/proc"))


class Programs:
    """N running copies of the idle program, under names of their own."""

    def __init__(self, build, work, count):
        self.paths = []
        folder = os.path.join(work, "programs")
        os.makedirs(folder, exist_ok=True)
        for i in range(count):
            path = os.path.join(folder, "svc-%03d" % i)
            shutil.copy(os.path.join(build, "testbin", "idle"), path)
            self.paths.append(path)
            subprocess.Popen([path], start_new_session=True, stdin=subprocess.DEVNULL)

    def stop(self):
        for path in self.paths:
            for pid in pids_of(path):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        time.sleep(0.2)
        reap()

    def wait_all_running(self, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            missing = [p for p in self.paths if not pids_of(p)]
            if not missing:
                return
            time.sleep(0.2)
        raise SystemExit("%d programs not running" % len(missing))


def start_sentrel(build, work, programs):
    with open(os.path.join(work, "tasks.txt"), "w") as f:
        for path in programs.paths:
            name = os.path.basename(path)
            f.write("%s | %s | %s | 1s\n" % (name, name, path))
    env = dict(os.environ, PATH="%s:/usr/bin:/bin" % os.path.join(build, "standins"),
               LANG="C.UTF-8")
    return subprocess.Popen([os.path.join(build, "sentrel")], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def start_monit(work, programs):
    state = os.path.join(work, "monit")
    os.makedirs(state, exist_ok=True)
    rc = os.path.join(state, "monitrc")
    lines = ["set daemon 1\n",
             "set logfile %s/monit.log\n" % state,
             "set pidfile %s/monit.pid\n" % state,
             "set idfile %s/monit.id\n" % state,
             "set statefile %s/monit.state\n" % state]
    for path in programs.paths:
        name = os.path.basename(path)
        lines.append('check process %s matching "%s$"\n' % (name, path))
        lines.append('  start program = "/usr/bin/setsid -f %s"\n' % path)
    with open(rc, "w") as f:
        f.writelines(lines)
    os.chmod(rc, 0o600)
    return subprocess.Popen(["monit", "-c", rc, "-I"], cwd=state, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_seconds(pid):
    """CPU seconds of every thread of `pid`, to the nanosecond (the first
    field of each thread's schedstat), and of the children it reaped. utime
    and stime are sampled at the clock tick, too coarse for a watchdog that
    runs some tens of microseconds at a time."""
    ns = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ns += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return ns / 1e9 + cpu_seconds(pid) - cpu_seconds(pid, children=False)


def quiet_cpu(pid, seconds):
    c0, t0 = run_seconds(pid), time.monotonic()
    time.sleep(seconds)
    c1, t1 = run_seconds(pid), time.monotonic()
    return (c1 - c0) / (t1 - t0)


def latencies(programs, kills, rng):
    found = []
    for _ in range(kills):
        time.sleep(rng.uniform(0.3, 1.3))  # a random point of the cycle
        path = rng.choice(programs.paths)
        old = pids_of(path)
        for pid in old:
            os.kill(pid, signal.SIGKILL)
        start = time.monotonic()
        # Reap it at once, as init would: a zombie still counts as running
        # for monit.
        for pid in old:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        end = start + 15
        while time.monotonic() < end:
            if [p for p in pids_of(path) if p not in old]:
                found.append((time.monotonic() - start) * 1000)
                break
            time.sleep(0.005)
        else:
            raise SystemExit("%s not restarted within 15 s" % path)
        reap()
    return found


def measure(name, start, programs, args, rng):
    programs.wait_all_running()
    proc = start()
    try:
        time.sleep(3)  # start-up, and the first check of every program
        cpu = quiet_cpu(proc.pid, args.seconds)
        rss = memory_kib(proc.pid)["VmRSS"]
        lat = latencies(programs, args.kills, rng)
    except SystemExit:
        log = os.path.join(os.path.dirname(os.path.dirname(programs.paths[0])), "monit",
                           "monit.log")
        if os.path.exists(log):
            with open(log) as f:
                print("monit's log ends:\n" + "".join(f.readlines()[-12:]))
        raise
    finally:
        proc.kill()
        proc.wait()
    print("%-8s %3d programs: CPU %.4f s/s, VmRSS %.1f MiB, restart latency median %.0f ms, "
          "worst %.0f ms (%d kills)" % (name, len(programs.paths), cpu, rss / 1024,
                                         statistics.median(lat), max(lat), len(lat)), flush=True)
    return cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--tasks", type=int, nargs="+", default=[100, 10])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--kills", type=int, default=10)
    ap.add_argument("--others", type=int, default=320)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    if not shutil.which("monit"):
        raise SystemExit("monit is not installed")
    # Programs that setsid or cmd start outlive them; make them ours to reap.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    rng = random.Random(1)
    print("processes in /proc: %d" % processes())
    for count in args.tasks:
        work = tempfile.mkdtemp(prefix="sentrel-peers-")
        programs = Programs(args.build, work, count)
        try:
            sentrel = measure("Sentrel", lambda: start_sentrel(args.build, work, programs),
                              programs, args, rng)
            monit = measure("monit", lambda: start_monit(work, programs), programs, args, rng)
            print("  CPU Sentrel / monit: %.2f" % (sentrel / monit))
            if args.others and count == max(args.tasks):
                programs.wait_all_running()
                proc = start_sentrel(args.build, work, programs)
                sleepers = []
                try:
                    time.sleep(3)
                    few = quiet_cpu(proc.pid, args.seconds)
                    before = processes()
                    sleepers = [subprocess.Popen(["sleep", "3600"]) for _ in range(args.others)]
                    time.sleep(3)
                    many = quiet_cpu(proc.pid, args.seconds)
                    after = processes()
                finally:
                    proc.kill()
                    proc.wait()
                    for s in sleepers:
                        s.kill()
                        s.wait()
                print("Sentrel %d programs, %d processes: CPU %.4f s/s; %d processes: %.4f s/s; "
                      "ratio %.2f" % (count, before, few, after, many, many / few), flush=True)
        finally:
            programs.stop()
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
