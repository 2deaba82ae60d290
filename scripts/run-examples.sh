#!/usr/bin/env bash
# Installs what building and running needs, builds both programs, runs the
# converter in batch mode on the sample exports in examples/ and says where
# the programs are.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target tallevo xlsximport_cli
build/release/src/driver/tallevo \
  --saga examples/F_RO12345678_multiple_01.11.2026.xml \
  --xlsx examples/Facturi_01_11_2026.xlsx
echo
echo "The two programs, to run from the repository's root (README, \"Installing\", to install them):"
echo "  build/release/src/driver/tallevo"
echo "  build/release/src/xlsximport/xlsximport"
