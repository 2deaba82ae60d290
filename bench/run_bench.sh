#!/usr/bin/env bash
# The whole-run benchmark. For each size it generates a pair of exports
# (run_bench_gen, about three lines per invoice) in a temporary folder, runs the
# converter in batch mode on them and measures the floor of the run in the same
# run (floor_bench: reading and scanning both inputs, deflating the parts of the
# workbook the converter wrote at zlib level 1); then removes the pair.
#   - at every size: time and peak memory on the default number of threads;
#   - at 100,000 invoices: --threads 1, 2, 4, 8 and the default, and the
#     stages one by one in one process (run_bench stages);
#   - at 10,000 invoices: the same conversion in pandas (pandas_peer.py).
# The runs of one size take turns, RUNS rounds of them; each time is the median
# of its RUNS runs, each peak memory the largest. Prints the Markdown of the
# README's whole-run figures; the progress goes to stderr.
#
#   bash bench/run_bench.sh [RUNS]          (RUNS: 3 by default)
#
#   BENCH_SIZES  the sizes of the scaling table, smallest first; they must hold
#                10000 and 100000 (default "10000 100000 500000": the result of
#                more than about 540,000 generated invoices no longer fits in one
#                sheet of 1,048,576 rows, so the converter refuses to save it)
#   BENCH_ROWS   "one": invoices whose lines share one VAT rate and account,
#                one row of the workbook each, so that the scaling can reach
#                BENCH_SIZES="10000 100000 1000000"
#   BENCH_BUILD  the build folder (build/bench); BENCH_JOBS compile jobs (4)
#   TMPDIR       where the pairs are generated (about 2.9 KB per invoice)
# Needs /usr/bin/time and Debian's python3 with pandas, openpyxl, XlsxWriter
# and lxml: bench/install-bench-deps.sh installs them.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-3}"
sizes=(${BENCH_SIZES:-10000 100000 500000})
build="${BENCH_BUILD:-build/bench}"
threads_main=100000
peer_size=10000

say() { echo "$*" >&2; }
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  say "usage: bash bench/run_bench.sh [RUNS]   (RUNS: a whole number from 1)"
  exit 2
fi
if [[ " ${sizes[*]} " != *" $peer_size "* || " ${sizes[*]} " != *" $threads_main "* ]]; then
  say "BENCH_SIZES must hold $peer_size and $threads_main, smallest first"
  exit 2
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLEVO_BENCH=ON >/dev/null
cmake --build "$build" -j "${BENCH_JOBS:-4}" --target tallevo run_bench run_bench_gen floor_bench >&2

tallevo="$build/src/driver/tallevo"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
xml="$data/F_RO12345678_multiple_01.11.2026.xml"
xlsx="$data/Facturi_01_11_2026.xlsx"
output="$data/facturi_mirun.xlsx"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -g | tail -n 1; }
grouped() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }
mib() { grouped "$(awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }')"; }
file_mib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
export LC_NUMERIC=C

# The command of a run, by its key: a number of threads, "default" (the
# converter without --threads) or "pandas" (the peer); sets `cmd`.
set_command() {
  case "$1" in
    pandas) cmd=(/usr/bin/python3 bench/pandas_peer.py "$xml" "$xlsx" "$data/pandas_peer.xlsx") ;;
    default) cmd=("$tallevo" --saga "$xml" --xlsx "$xlsx") ;;
    *) cmd=("$tallevo" --saga "$xml" --xlsx "$xlsx" --threads "$1") ;;
  esac
}

# Runs the commands of KEYS... in turn, RUNS rounds, so that a change in the
# machine's load falls on all of them alike; sets secs[KEY] to the median wall
# time and peak_kb[KEY] to the largest peak resident memory. Stops the
# benchmark with the command's last message when a run fails.
declare -A secs peak_kb
measure() {
  local -A times=() peaks=()
  local log="$data/time.log" err="$data/stderr.log" round key t m
  for round in $(seq "$runs"); do
    for key in "$@"; do
      say "   run $round of $key"
      set_command "$key"
      if ! /usr/bin/time -f "%e %M" -o "$log" "${cmd[@]}" >/dev/null 2>"$err"; then
        say "failed: ${cmd[*]} ($(tail -n 1 "$err"))"
        exit 1
      fi
      read -r t m <"$log"
      times[$key]+="$t "
      peaks[$key]+="$m "
    done
  done
  secs=()
  peak_kb=()
  for key in "$@"; do
    secs[$key]="$(tr ' ' '\n' <<<"${times[$key]}" | grep . | median)"
    peak_kb[$key]="$(tr ' ' '\n' <<<"${peaks[$key]}" | grep . | largest)"
  done
}

# Makes the pair of N invoices, after checking the free space for it.
generate() {
  local n="$1" need_kb=$(($1 * 3)) free_kb
  free_kb="$(df -Pk "$data" | awk 'NR == 2 { print $4 }')"
  if [ "$free_kb" -lt $((need_kb + need_kb / 4)) ]; then
    say "not enough disk space in $data for $n invoices: $((need_kb / 1024)) MB needed"
    exit 1
  fi
  say "== generating $n invoices"
  "$build/bench/run_bench_gen" "$data" "$n" ${BENCH_ROWS:+one-row} >&2
}

# The floor of the pair in $data and its last output: sets `floor_secs` and
# `floor_rows` (the Markdown rows of its pieces).
floor() {
  local report
  report="$("$build/bench/floor_bench" "$xml" "$xlsx" "$output" "$runs")"
  floor_secs="$(awk '$1 == "sum" { printf "%.2f", $2 }' <<<"$report")"
  floor_rows="$(awk '$1 ~ /^(saga|xlsx|deflate)$/ { t = $2; $1 = $2 = $3 = ""; sub(/^ +/, "");
                                   printf "| %s | %.2f s |\n", $0, t }' <<<"$report")"
}

each="the median of $runs runs"
[ "$runs" -gt 1 ] || each="from a single run"
cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
declare -A size_secs size_peak size_floor size_xml
thread_rows=""
stage_rows=""
peer_line=""
done_sizes=()

for n in "${sizes[@]}"; do
  # The peak grows with the input: stop before a size whose run would not fit.
  if [ "${#done_sizes[@]}" -gt 0 ]; then
    m="${done_sizes[-1]}"
    need_kb=$((size_peak[$m] * n / m * 5 / 4))
    free_kb="$(awk '/^MemAvailable/ { print $2 }' /proc/meminfo)"
    if [ "$need_kb" -gt "$free_kb" ]; then
      say "about $((need_kb / 1024)) MB of memory needed for $n invoices, $((free_kb / 1024)) MB available"
      [ "$n" -gt "$threads_main" ] || exit 1
      say "leaving out $n invoices and more"
      break
    fi
  fi
  generate "$n"
  xml_bytes="$(stat -c %s "$xml")"
  size_xml[$n]="$xml_bytes"

  keys=(default)
  [ "$n" = "$threads_main" ] && keys=(1 2 4 8 default)
  [ "$n" = "$peer_size" ] && keys+=(pandas)
  say "== $n invoices: ${keys[*]}"
  measure "${keys[@]}"
  size_secs[$n]="${secs[default]}"
  size_peak[$n]="${peak_kb[default]}"
  say "== floor"
  floor
  size_floor[$n]="$floor_secs"

  if [ "$n" = "$threads_main" ]; then
    main_floor_rows="$floor_rows"
    main_xml_mb="$(mib "$xml_bytes")"
    main_xlsx_mb="$(file_mib "$xlsx")"
    main_out_mb="$(file_mib "$output")"
    for t in 1 2 4 8 default; do
      label="$t"
      [ "$t" = default ] && label="default ($(nproc))"
      bytes=$((peak_kb[$t] * 1024))
      thread_rows+="| $label | ${secs[$t]} s | $(ratio "${secs[$t]}" "$floor_secs") | $(ratio "${secs[1]}" "${secs[$t]}") | $(mib "$bytes") MB | $(ratio "$bytes" "$xml_bytes") |"$'\n'
    done
    say "== stages"
    stage_rows="$("$build/bench/run_bench" stages "$xml" "$xlsx" | awk '
      / ms / && !/^total/ { name = substr($0, 1, 34); sub(/ +$/, "", name); $0 = substr($0, 35);
                            printf "| %s | %.2f s | %.0f %% | %s MB |\n", name, $1 / 1000, $3, $6 }' |
      sed -E 's/\<(c[A-Z][A-Za-z]*|facturitemp|Facturi)\>/`\1`/g')"
    [ -n "$stage_rows" ] || say "run_bench stages printed no stage line"
  fi

  if [ "$n" = "$peer_size" ]; then
    peer_line="**pandas peer** (\`bench/pandas_peer.py\`: read_xml, read_excel, merge, the number split and accounts, groupby with sums, to_excel with XlsxWriter) at $(grouped "$n") invoices, run in turn with the converter: ${secs[pandas]} s and $(mib $((peak_kb[pandas] * 1024))) MB, against the converter's ${secs[default]} s and $(mib $((peak_kb[default] * 1024))) MB: $(ratio "${secs[pandas]}" "${secs[default]}")× its time."
  fi
  rm -f "$data"/*
  done_sizes+=("$n")
done

n1="${done_sizes[-2]}" n2="${done_sizes[-1]}"
exponent() { awk -v a="$1" -v b="$2" -v n1="$n1" -v n2="$n2" 'BEGIN { printf "%.2f", log(b / a) / log(n2 / n1) }'; }

cat <<EOF
Machine: $(nproc) processors ($cpu), Release build; the figures are from one run of \`bash bench/run_bench.sh $runs\`, each time $each.

**Whole run** at $(grouped "$threads_main") invoices (a $main_xml_mb MB SAGA XML, a $main_xlsx_mb MB XLSX export, a $main_out_mb MB workbook written), batch mode:

| \`--threads\` | time | × floor | speed-up over 1 thread | peak memory | × SAGA file |
|---|---|---|---|---|---|
${thread_rows}
**Floor** at $(grouped "$threads_main") invoices, on one thread, in the same run:

| piece | time |
|---|---|
${main_floor_rows}
| sum | ${size_floor[$threads_main]} s |

**Scaling**, default threads:

| invoices | SAGA XML | time | floor | × floor | peak memory | × SAGA file |
|---|---|---|---|---|---|---|
EOF
for n in "${done_sizes[@]}"; do
  b="${size_xml[$n]}"
  echo "| $(grouped "$n") | $(mib "$b") MB | ${size_secs[$n]} s | ${size_floor[$n]} s | $(ratio "${size_secs[$n]}" "${size_floor[$n]}") | $(mib $((size_peak[$n] * 1024))) MB | $(ratio $((size_peak[$n] * 1024)) "$b") |"
done
cat <<EOF

From $(grouped "$n1") to $(grouped "$n2") invoices the time grows with exponent $(exponent "${size_secs[$n1]}" "${size_secs[$n2]}") and the peak memory with exponent $(exponent "${size_peak[$n1]}" "${size_peak[$n2]}") (1 is linear).

$peer_line

**Stages** at $(grouped "$threads_main") invoices, one after another in one process, on one thread (\`run_bench stages\`):

| stage | time | share | peak memory |
|---|---|---|---|
$stage_rows
EOF
