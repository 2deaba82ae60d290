#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need;
# with package names as arguments, those instead (scripts/build-windows.sh).
# Safe to run again: apt-get install -y leaves installed packages alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev zlib1g-dev libxcb1-dev libpugixml-dev libicu-dev libpcre2-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools
  libxml2-utils python3 python3-openpyxl python3-dbfread
  libreoffice-calc-nogui
  desktop-file-utils dpkg-dev man-db groff-base locales
  libxlsxwriter-dev python3-xlsxwriter python3-pandas
)
if [ "$#" -gt 0 ]; then packages=("$@"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
