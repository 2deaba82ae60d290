#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, for information (no
# test times them): generates the pair of 100,000 invoices of the whole-run
# benchmark (run_bench.sh) in a temporary folder and converts it with the
# Linux build's tallevo and with build/windows/tallevo.com under Debian's
# Wine (scripts/windows/wine.sh), on 1, 2, 4, 8 threads and the default,
# the two in turn, RUNS rounds; each time is the median of its RUNS runs,
# each peak memory the largest. Beside them the floor of the pair
# (floor_bench, Linux) and the time Wine takes to start and end a program
# that does nothing (tallevo.com --version). Prints the Markdown of the
# README's Windows figures; the progress goes to stderr.
#
#   bash bench/run_bench_windows.sh [RUNS]      (RUNS: 3 by default)
#
#   BENCH_BUILD    the Linux build folder (build/bench), built here
#   WINDOWS_BUILD  the Windows build (build/windows), from
#                  scripts/build-windows.sh, run first
#   BENCH_INVOICES the size of the pair (100000)
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-3}"
build="${BENCH_BUILD:-build/bench}"
windows="${WINDOWS_BUILD:-build/windows}"
invoices="${BENCH_INVOICES:-100000}"
say() { echo "$*" >&2; }
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  say "usage: bash bench/run_bench_windows.sh [RUNS]   (RUNS: a whole number from 1)"
  exit 2
fi
if [ ! -f "$windows/tallevo.com" ]; then
  say "no $windows/tallevo.com: run bash scripts/build-windows.sh first"
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLEVO_BENCH=ON >/dev/null
cmake --build "$build" -j "${BENCH_JOBS:-4}" --target tallevo run_bench_gen floor_bench >&2
bash scripts/windows/wine.sh --init

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
xml="$data/F_RO12345678_multiple_01.11.2026.xml"
xlsx="$data/Facturi_01_11_2026.xlsx"
export LC_NUMERIC=C
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -g | tail -n 1; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# The command of a run by its key: SYSTEM:THREADS, THREADS a number or
# "default"; sets `cmd`.
set_command() {
  local system="${1%%:*}" threads="${1#*:}"
  if [ "$system" = linux ]; then
    cmd=("$build/src/driver/tallevo" --saga "$xml" --xlsx "$xlsx")
  else
    cmd=(bash scripts/windows/wine.sh "$windows/tallevo.com" --saga "$xml" --xlsx "$xlsx")
  fi
  [ "$threads" = default ] || cmd+=(--threads "$threads")
}

say "== generating $invoices invoices"
"$build/bench/run_bench_gen" "$data" "$invoices" >&2

declare -A times peaks
log="$data/time.log"
keys=()
for t in 1 2 4 8 default; do keys+=("linux:$t" "windows:$t"); done
for round in $(seq "$runs"); do
  for key in "${keys[@]}"; do
    say "   run $round of $key"
    set_command "$key"
    if ! /usr/bin/time -f "%e %M" -o "$log" "${cmd[@]}" >/dev/null 2>"$data/stderr.log"; then
      say "failed: ${cmd[*]} ($(tail -n 1 "$data/stderr.log"))"
      exit 1
    fi
    read -r t m <"$log"
    times[$key]+="$t "
    peaks[$key]+="$m "
  done
  /usr/bin/time -f "%e" -o "$log" bash scripts/windows/wine.sh "$windows/tallevo.com" --version >/dev/null
  times[start]+="$(cat "$log") "
done
secs() { tr ' ' '\n' <<<"${times[$1]}" | grep . | median; }
peak() { mb "$(tr ' ' '\n' <<<"${peaks[$1]}" | grep . | largest)"; }
say "== floor"
floor="$("$build/bench/floor_bench" "$xml" "$xlsx" "$data/facturi_mirun.xlsx" "$runs" |
  awk '$1 == "sum" { printf "%.2f", $2 }')"

each="the median of $runs runs"
[ "$runs" -gt 1 ] || each="from a single run"
cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
wine_version="$(/usr/lib/wine/wine64 --version 2>/dev/null || wine64 --version)"
cat <<TABLE
Machine: $(nproc) processors ($cpu), $wine_version; one run of \`bash bench/run_bench_windows.sh $runs\`, each time $each, at $invoices invoices; the floor of the pair is $floor s, and Wine starts and ends a program that does nothing in $(secs start) s.

| \`--threads\` | Linux | Wine | Wine ÷ Linux | peak memory, Linux | peak memory, Wine |
|---|---|---|---|---|---|
TABLE
for t in 1 2 4 8 default; do
  label="$t"
  [ "$t" = default ] && label="default ($(nproc))"
  echo "| $label | $(secs "linux:$t") s | $(secs "windows:$t") s | $(ratio "$(secs "windows:$t")" "$(secs "linux:$t")") | $(peak "linux:$t") MB | $(peak "windows:$t") MB |"
done
