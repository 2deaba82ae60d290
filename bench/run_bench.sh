#!/usr/bin/env bash
# The whole-run benchmark. Generates a pair of exports of INVOICES invoices
# (100,000 by default, about three lines each) in a temporary folder, then:
#   1. runs the converter in batch mode on them RUNS times (3 by default):
#      wall time and peak memory of the whole process;
#   2. runs the stages one by one in one process: the share of each;
#   3. measures the floor RUNS times: reading and scanning the SAGA XML, and
#      inflating and scanning the sheet and shared-string parts.
#
#   bash bench/run_bench.sh [INVOICES] [RUNS]     (build folder: BENCH_BUILD, build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."

invoices="${1:-100000}"
runs="${2:-3}"
build="${BENCH_BUILD:-build/bench}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLEVO_BENCH=ON >/dev/null
cmake --build "$build" --target tallevo run_bench run_bench_gen

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
xml="$data/F_RO12345678_multiple_01.11.2026.xml"
xlsx="$data/Facturi_01_11_2026.xlsx"

"$build/bench/run_bench_gen" "$data" "$invoices"
echo "inputs: $(du -m "$xml" | cut -f1) MB XML, $(du -k "$xlsx" | cut -f1) KB XLSX"

echo "== converter, batch mode"
for _ in $(seq "$runs"); do
  /usr/bin/time -f "%e s wall, %U s user, %S s system, %M KB peak" \
    "$build/src/driver/tallevo" --saga "$xml" --xlsx "$xlsx" >/dev/null
done

echo "== stages"
"$build/bench/run_bench" stages "$xml" "$xlsx"

echo "== floor"
for _ in $(seq "$runs"); do
  "$build/bench/run_bench" floor "$xml" "$xlsx"
done
