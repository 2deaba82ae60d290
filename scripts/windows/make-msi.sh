#!/usr/bin/env bash
# Writes the installer OUT/tallevo-VERSION-windows-x64.msi from
# OUT/tallevo.exe, OUT/tallevo.com and OUT/xlsximport.exe with wixl
# (msitools), from packaging/windows/tallevo.wxs.
# usage: bash scripts/windows/make-msi.sh OUT VERSION
set -euo pipefail
if [ "$#" -ne 2 ]; then
  echo "usage: bash scripts/windows/make-msi.sh OUT VERSION" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(cd "$1" && pwd)"
version="$2"
msi="$out/tallevo-$version-windows-x64.msi"

# wixl takes its sources relative to the folder it runs in.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$out/tallevo.exe" "$out/tallevo.com" "$out/xlsximport.exe" \
  "$root/packaging/windows/tallevo.ico" "$stage/"
rm -f "$msi"
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$msi" "$root/packaging/windows/tallevo.wxs")

# What wixl has no element for. The folder at the end of the system's PATH,
# which every user's PATH holds, so that "xlsximport" and "tallevo" (the
# console twin) are found from any cmd.exe or PowerShell: set on install,
# taken out again on removal ("=-*": set, remove, system). And a rebuilt
# installer of the same version replaces the installed one (513: migrate
# features, the maximum version included) rather than sitting beside it.
printf '%s\n' "Environment	Name	Value	Component_" "s72	l255	L255	s72" \
  "Environment	Environment" "PATH	=-*PATH	[~];[INSTALLDIR]	XlsxImport" >"$stage/Environment.idt"
# The maximum version of the row that finds older products is a key column,
# which no UPDATE changes: the table is written again (the export ends its
# lines with CR LF).
msiinfo export "$msi" Upgrade |
  awk -F'\t' 'BEGIN { OFS = "\t" } $7 == "WIX_UPGRADE_DETECTED\r" { $5 = 513 } { print }' \
    >"$stage/Upgrade.idt"
msibuild "$msi" -i "$stage/Environment.idt" -i "$stage/Upgrade.idt" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
echo "windows: wrote $msi" >&2
