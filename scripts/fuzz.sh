#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a
# bounded time (FUZZ_SECONDS, 60 by default) from the seed corpus committed
# under fuzz/corpus/. New inputs go to build/fuzz/corpus/; an input that
# crashes, hangs or leaks is saved under fuzz/crashes/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
targets=(part_readers row_loader importer saga)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTALLEVO_FUZZ=ON
cmake --build build/fuzz --target "${targets[@]/%/_fuzzer}"

mkdir -p fuzz/crashes
status=0
for target in "${targets[@]}"; do
  work="build/fuzz/corpus/${target}"
  mkdir -p "$work"
  dict="fuzz/${target}.dict"
  [[ -f "$dict" ]] || dict=fuzz/xlsx.dict
  if ! "build/fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -dict="$dict" -artifact_prefix="fuzz/crashes/${target}-" \
      -print_final_stats=1 "$work" "fuzz/corpus/${target}"; then
    echo "fuzz.sh: ${target} failed; the input is under fuzz/crashes/" >&2
    status=1
  fi
done
exit "$status"
