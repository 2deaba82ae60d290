#!/usr/bin/env bash
# Installs the Debian packages that the benchmarks need beyond those of
# scripts/install-deps.sh --test: GNU time for the peak memory of a process,
# and the Python packages of the pandas peer (lxml for read_xml's stylesheet,
# openpyxl for read_excel, XlsxWriter for to_excel). Safe to run again.
set -euo pipefail

packages=(time python3 python3-pandas python3-openpyxl python3-xlsxwriter python3-lxml)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | grep -qv '^ii' ||
   ! dpkg-query -W "${packages[@]}" >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${packages[@]}"
fi
