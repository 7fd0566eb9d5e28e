#!/usr/bin/env bash
# Peak resident memory of Sentrel while many probes read huge process lists
# at once: TASKS tasks (50) whose tasklist prints MIB MiB (8) each and never
# names the program, so every byte is searched. Prints Sentrel's VmHWM.
#
#   bench/probe_memory.sh BUILD [TASKS] [MIB]
set -euo pipefail
build=$(cd "$1" && pwd)
tasks=${2:-50}
mib=${3:-8}
tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
mkdir "$tmp/bin" "$tmp/work"
# A list of MIB MiB of rows that name other programs, printed in one go.
python3 - "$tmp/list" "$mib" <<'PY'
import sys
row = b'"other-program.exe","4242","Console","1","12,345 K"\r\n'
with open(sys.argv[1], "wb") as f:
    f.write(row * (int(sys.argv[2]) * 1024 * 1024 // len(row)))
PY
printf '#!/bin/sh\nexec cat "%s"\n' "$tmp/list" >"$tmp/bin/tasklist"
# The shell that restarts: nothing to start, it only ends.
printf '#!/bin/sh\nexit 0\n' >"$tmp/bin/cmd"
chmod +x "$tmp/bin/tasklist" "$tmp/bin/cmd"
for i in $(seq "$tasks"); do echo "task$i | absent$i.exe | /nonexistent | 100ms"; done \
  >"$tmp/work/tasks.txt"
cd "$tmp/work"
PATH="$tmp/bin:$build/standins:/usr/bin:/bin" "$build/sentrel" >"$tmp/out" &
pid=$!
# Until every task has been through a few passes.
for _ in $(seq 600); do
  [ "$(grep -c 'Crash detected' "$tmp/out" 2>/dev/null)" -ge $((tasks * 3)) ] && break
  sleep 0.1
done
passes=$(grep -c 'Crash detected' "$tmp/out" || true)
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
echo "probe memory: $tasks tasks, $mib MiB of tasklist output each, $passes passes:" \
  "VmHWM $(awk -v k="$hwm" 'BEGIN {printf "%.2f", k / 1024}') MiB"
