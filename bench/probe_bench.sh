#!/usr/bin/env bash
# Cost of one presence probe through the tasklist stand-in, against pgrep -x
# (the cheapest ordinary way to ask the same question) and /bin/true (the cost
# of starting any process), measured in one hyperfine run with a sleep running.
#
#   bench/probe_bench.sh [STANDINS_DIR]   (default: build/standins)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps hyperfine procps python3

standins=${1:-build/standins}
[ -x "$standins/tasklist" ] || { echo "no $standins/tasklist; build first" >&2; exit 1; }

sleep 600 &
sleeper=$!
json=$(mktemp)
trap 'kill $sleeper 2>/dev/null; rm -f "$json"' EXIT

echo "processes in /proc: $(ls -d /proc/[0-9]* | wc -l)"
hyperfine -N --warmup 50 --runs 1000 --export-json "$json" \
  -n tasklist "$standins/tasklist /NH /FO CSV /FI 'IMAGENAME eq sleep'" \
  -n pgrep "pgrep -x sleep" \
  -n true "/bin/true"

python3 - "$json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for name, median in runs.items():
    print("median %-8s %8.1f us" % (name, median * 1e6))
print("ratio tasklist/pgrep %.2f" % (runs["tasklist"] / runs["pgrep"]))
print("ratio (tasklist-true)/(pgrep-true) %.2f" %
      ((runs["tasklist"] - runs["true"]) / (runs["pgrep"] - runs["true"])))
PY
