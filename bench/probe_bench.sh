#!/usr/bin/env bash
# Cost of one presence probe through the tasklist stand-in, against starting a
# static no-op program (the floor for any probe that is a process of its own),
# pgrep -x (the cheapest ordinary way to ask the same question) and /bin/true.
# The commands take turns, run after run, so that a change in the machine's
# load falls on all of them alike; a sleep runs for the probes to find.
# Reports the median wall time (spawn to reaped) and CPU time (the child's
# user + system) of each, and the ratios of the stand-in to the no-op.
#
#   bench/probe_bench.sh [STANDINS_DIR] [RUNS]   (default: build/standins 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps g++ libc6-dev procps python3

standins=${1:-build/standins}
runs=${2:-1000}
[ -x "$standins/tasklist" ] || { echo "no $standins/tasklist; build first" >&2; exit 1; }

tmp=$(mktemp -d)
sleep 600 &
sleeper=$!
trap 'kill $sleeper 2>/dev/null; rm -rf "$tmp"' EXIT
echo 'int main() { return 0; }' >"$tmp/noop.cc"
"${CXX:-g++}" -O2 -static -o "$tmp/noop" "$tmp/noop.cc"

echo "processes in /proc: $(ls /proc | grep -c "^[0-9]")"
python3 - "$runs" "$standins/tasklist" "$tmp/noop" <<'PY'
import os, statistics, sys, time

runs, tasklist, noop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
commands = {
    "tasklist": [tasklist, "/NH", "/FO", "CSV", "/FI", "IMAGENAME eq sleep"],
    "noop": [noop],
    "pgrep": ["/usr/bin/pgrep", "-x", "sleep"],
    "true": ["/bin/true"],
}
null = os.open(os.devnull, os.O_WRONLY)
wall = {name: [] for name in commands}
cpu = {name: [] for name in commands}
warmup = 50
for run in range(warmup + runs):
    names = list(commands)
    if run % 2:
        names.reverse()
    for name in names:
        start = time.perf_counter()
        pid = os.posix_spawn(commands[name][0], commands[name], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
        _, status, usage = os.wait4(pid, 0)
        end = time.perf_counter()
        if os.waitstatus_to_exitcode(status) not in (0, 1):
            sys.exit("%s failed" % name)
        if run >= warmup:
            wall[name].append(end - start)
            cpu[name].append(usage.ru_utime + usage.ru_stime)
median = {name: (statistics.median(wall[name]), statistics.median(cpu[name]))
          for name in commands}
print("%d runs each, alternating; medians:" % runs)
for name, (w, c) in median.items():
    print("  %-8s wall %7.0f us   cpu %7.0f us" % (name, w * 1e6, c * 1e6))
t, n, p = median["tasklist"], median["noop"], median["pgrep"]
print("ratio tasklist/noop: wall %.2f, cpu %.2f" % (t[0] / n[0], t[1] / n[1]))
print("ratio tasklist/pgrep: wall %.2f, cpu %.2f" % (t[0] / p[0], t[1] / p[1]))
PY
