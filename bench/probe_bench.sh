#!/usr/bin/env bash
# Cost of one presence probe through the tasklist stand-in, against starting a
# static no-op program (the floor for any probe that is a process of its own),
# pgrep -x (the cheapest ordinary way to ask the same question) and /bin/true.
# A sleep runs for the probes to find.
#
# Each comparison is a rotation of its own: the commands in it take turns, run
# after run, the order reversed every round, so that a change in the machine's
# load falls on all of them alike. Rotations are kept apart because what one
# command leaves in the caches changes what the next one costs: two programs
# that walk /proc make each other cheaper, and pgrep, at ten times the others,
# makes whatever follows it dearer. Reports the median wall time (spawn to
# reaped) and CPU time (the child's user + system) of each command, and its
# ratios to the no-op of its rotation. bench/probe_floor.cc, run in its four
# stages against the no-op, shows what the scan of /proc that the name rules
# need costs at the least, apart from any stand-in.
#
#   bench/probe_bench.sh [STANDINS_DIR] [RUNS] [BASELINE_STANDINS_DIR]
#
# Defaults: build/standins, 1000 runs. A baseline folder (the stand-ins of an
# earlier build) adds a rotation of its tasklist, the new one and the no-op.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/lib/install-deps g++ libc6-dev procps python3

standins=${1:-build/standins}
runs=${2:-1000}
baseline=${3:-}
[ -x "$standins/tasklist" ] || { echo "no $standins/tasklist; build first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline/tasklist" ] || { echo "no $baseline/tasklist" >&2; exit 1; }

tmp=$(mktemp -d)
sleep 600 &
sleeper=$!
trap 'kill $sleeper 2>/dev/null; rm -rf "$tmp"' EXIT
echo 'int main() { return 0; }' >"$tmp/noop.cc"
"${CXX:-g++}" -O2 -static -o "$tmp/noop" "$tmp/noop.cc"
"${CXX:-g++}" -O2 -static -o "$tmp/floor" bench/probe_floor.cc

echo "processes in /proc: $(ls /proc | grep -c "^[0-9]")"
python3 - "$runs" "$standins/tasklist" "$tmp/noop" "${baseline:+$baseline/tasklist}" "$tmp/floor" <<'PY'
import os, statistics, sys, time

runs, tasklist, noop, baseline, floor = int(sys.argv[1]), *sys.argv[2:6]
probe = ["/NH", "/FO", "CSV", "/FI", "IMAGENAME eq sleep"]
null = os.open(os.devnull, os.O_WRONLY)


def rotation(title, commands, runs, warmup=50):
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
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
    n = median["noop"]
    print("%s: %d runs each, alternating; medians, and ratios to the no-op:" % (title, runs))
    for name, (w, c) in median.items():
        print("  %-9s wall %7.0f us   cpu %7.0f us   %.2f  %.2f"
              % (name, w * 1e6, c * 1e6, w / n[0], c / n[1]))
    return median


m = rotation("stand-in", {"tasklist": [tasklist, *probe], "noop": [noop]}, runs)
t, n = m["tasklist"], m["noop"]
print("ratio tasklist/noop: wall %.2f, cpu %.2f" % (t[0] / n[0], t[1] / n[1]))
if baseline:
    rotation("against the baseline", {"baseline": [baseline, *probe],
                                      "tasklist": [tasklist, *probe], "noop": [noop]}, runs)
stages = ["entries of /proc", "+ kernel threads", "+ executable links",
          "+ command lines"]
for stage, title in enumerate(stages):
    rotation("floor %d, %s" % (stage, title),
             {"floor": [floor, str(stage)], "noop": [noop]}, runs)
# pgrep takes about ten times as long: fewer runs give as steady a median.
m = rotation("other commands", {"tasklist": [tasklist, *probe], "noop": [noop],
                                "pgrep": ["/usr/bin/pgrep", "-x", "sleep"],
                                "true": ["/bin/true"]}, max(runs // 4, 1))
t, p = m["tasklist"], m["pgrep"]
print("ratio tasklist/pgrep: wall %.2f, cpu %.2f" % (t[0] / p[0], t[1] / p[1]))
PY
