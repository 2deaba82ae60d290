#!/usr/bin/env bash
# Installs the Debian packages that Tallevo needs, through apt-get (as root, or
# through sudo otherwise).
#   install-deps.sh          what building and running both programs needs
#   install-deps.sh --test   that and what the tests, the sanitizer builds, the
#                            fuzz targets and the packaging checks run
#   install-deps.sh PKG...   those packages instead (scripts/build-windows.sh)
# Safe to run again: packages already installed are left alone, and apt is
# not called when nothing is missing. The benchmarks need a few more:
# bench/install-bench-deps.sh.
set -euo pipefail

# Building: the compilers and build tools, and the libraries with their
# headers (GoogleTest too, which configuring the build asks for). Running:
# Qt's display plugins for the dialogs.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libzip-dev zlib1g-dev libxcb1-dev libpugixml-dev libicu-dev libpcre2-dev
  qt6-base-dev qt6-tools-dev qt6-l10n-tools qt6-qpa-plugins
)

# Testing: the readers that read our files back (Python with openpyxl and
# dbfread, LibreOffice, xmllint), libxlsxwriter for the generated exports, the
# Romanian locale's sources, clang and its libFuzzer for the fuzz targets, and
# the tools of the packaging checks (desktop-file-validate, man and groff,
# dpkg-shlibdeps and file for the package's dependencies, lintian).
test_packages=(
  python3 python3-openpyxl python3-dbfread libreoffice-calc-nogui libxml2-utils
  libxlsxwriter-dev locales
  clang libclang-rt-14-dev
  desktop-file-utils man-db groff-base dpkg-dev file lintian
)

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  -*) echo "usage: install-deps.sh [--test | PKG...]" >&2; exit 2 ;;
  *) packages=("$@") ;;
esac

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
