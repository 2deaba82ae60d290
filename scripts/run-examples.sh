#!/usr/bin/env bash
# Installs what the build needs, builds the converter and runs it in batch
# mode on the sample exports in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target tallevo
build/release/src/driver/tallevo \
  --saga examples/F_RO12345678_multiple_01.11.2026.xml \
  --xlsx examples/Facturi_01_11_2026.xlsx
