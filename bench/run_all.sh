#!/usr/bin/env bash
# Every benchmark in one run, from one Release build (build-bench):
# text throughput, probe cost, the cost of one check, Sentrel against monit
# (and with 10 to 1,000 tasks),
# overhead at scale, restart latency and resident memory (also of sentrel.exe under Wine when SENTREL_BENCH_WINE names a MinGW
# build folder, such as build-win after scripts/stages/windows).
# Figures and how to read them: docs/benchmarks.md.
#
#   bench/run_all.sh            # about 35 minutes, 20 of them bench/scale.py
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/lib/install-deps cmake ninja-build g++ libbenchmark-dev libgtest-dev procps python3 \
  monit

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSENTREL_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "${SENTREL_JOBS:-2}" --target sentrel standin_tasklist standin_cmd \
  standin_powershell idle sleeper sentrel_bench sentrel_check_bench >/dev/null

echo "## machine: $(nproc) cores, $(uname -r), $(date -u +%F)"
echo "## text throughput"
build-bench/sentrel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "## probe cost"
bench/probe_bench.sh build-bench/standins
echo "## one check: in-process, remembered and full scan, against starting the stand-in"
build-bench/sentrel_check_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo "## Sentrel against monit, same programs, one after the other"
bench/peers.py --build build-bench
echo "## many tasks: start-up, storm and memory against monit, 10 to 1,000 tasks"
bench/scale.py --build build-bench
echo "## probe memory, 50 tasks whose tasklist prints 8 MiB"
bench/probe_memory.sh build-bench
echo "## overhead at scale"
bench/overhead.py --build build-bench
echo "## restart latency"
bench/restart_latency.py --build build-bench
echo "## resident memory, 100 and 201 workers"
if [ -n "${SENTREL_BENCH_WINE:-}" ]; then
  bench/footprint.py --build build-bench --wine "$SENTREL_BENCH_WINE"
else
  bench/footprint.py --build build-bench
fi
bench/footprint.py --build build-bench --workers 100
