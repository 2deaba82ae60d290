#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs
# every test: first the normal build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then under ThreadSanitizer,
# then the Windows build (cross-built, its tests under Wine, its programs
# compared with the normal build's on the same inputs), then the fuzz
# targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

jobs="$(nproc)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLEVO_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLEVO_TSAN=ON
cmake --build build/tsan -j "$jobs"
# Two signal tests run in the builds above only. One stops the program and
# signals it while stopped; under ThreadSanitizer's own signal handling the
# run then ends by the signal itself instead of the program's handler. The
# other signals the process during a hold of the signals; ThreadSanitizer
# delivers a signal only once the thread reaches a call it intercepts, which
# may come after the hold has gone.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -E 'BatchTest.ASignalInTheMiddleOfTheSaveLeavesNothingAndTheOldWorkbook|SignalCleanupTest.AHeldSignalEndsTheProcessWhenTheLastHoldGoes'

bash scripts/build-windows.sh --test --linux-build=build/release

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
