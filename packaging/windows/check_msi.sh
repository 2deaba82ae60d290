#!/usr/bin/env bash
# Installs the Windows installer under Wine, in a Wine prefix of its own, and
# checks what a user gets: the three programs in Program Files\Tallevo, the
# desktop program without a console and its console twin, the Start menu
# shortcut to the desktop program, the folder on the PATH, the entry in Apps
# with the version; tallevo.exe --version, a batch conversion and a wrong
# usage through cmd.exe (which finds the console twin tallevo.com on the
# PATH) with their messages and exit statuses, xlsximport from the PATH. Then
# a rebuilt installer of the same version and the upgrade from an older
# version each replace what is installed, and each removal leaves nothing
# of it behind.
# usage: bash packaging/windows/check_msi.sh OUT/tallevo-VERSION-windows-x64.msi
#   OUT also holds the three programs the installer was made of
#   (scripts/build-windows.sh writes them all to build/windows).
# Exit status 77 (skipped) when Wine or msitools is missing.
set -euo pipefail
name="$(basename "${1:-}")"
version="$(sed -n 's/^tallevo-\(.*\)-windows-x64\.msi$/\1/p' <<<"$name")"
if [ "$#" -ne 1 ] || [ -z "$version" ]; then
  echo "usage: bash packaging/windows/check_msi.sh OUT/tallevo-VERSION-windows-x64.msi" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(cd "$(dirname "$1")" && pwd)"
msi="$out/$name"

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || true)"
for tool in "$wine" wixl msibuild msiinfo; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "check_msi: skipped, ${tool:-wine64} is not installed" >&2
    exit 77
  fi
done
[ -f "$msi" ] || { echo "check_msi: no $msi" >&2; exit 1; }

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# No display: the checks show no window.
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$wine" wineboot --init >/dev/null 2>&1

failures=0
fail() {
  echo "check_msi: FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs a Windows command line in cmd.exe; its output without CRs in
# $work/said, its exit status in $status.
run() {
  status=0
  "$wine" cmd /c "$1" >"$work/said" 2>&1 </dev/null || status=$?
  sed -i 's/\r$//' "$work/said"
}
c="$WINEPREFIX/drive_c"
folder="$c/Program Files/Tallevo"
start_menu_shortcut() {
  find "$c" -path '*/Start Menu/Programs/Tallevo.lnk' 2>/dev/null | head -n 1
}
# The products installed under Tallevo's name, one "NAME VERSION" a line.
installed() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '$1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" { version = $3 }
      /^HKEY/ { if (name != "") print name, version; name = ""; version = "" }
      END { if (name != "") print name, version }' | grep '^Tallevo ' || true
}
system_path() {
  "$wine" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}
install() {
  cp "$1" "$c/setup.msi"
  "$wine" msiexec /i 'C:\setup.msi' /qn || fail "msiexec /i $(basename "$1") ended with $?"
}

# installer VERSION: a copy of the programs in a folder of its own with its
# installer of that version; prints the installer's path.
installer() {
  local dir="$work/v$1-$RANDOM"
  mkdir -p "$dir"
  cp "$out/tallevo.exe" "$out/tallevo.com" "$out/xlsximport.exe" "$dir/"
  bash "$root/scripts/windows/make-msi.sh" "$dir" "$1" 2>/dev/null
  echo "$dir/tallevo-$1-windows-x64.msi"
}
# The PATH without empty entries: Wine's removal of an entry keeps its
# separator.
squeezed() { sed -e 's/;;*/;/g' -e 's/^;//' -e 's/;$//'; }
# Removes the installed product through the installer that put it there and
# checks that nothing of it is left.
remove() {
  cp "$1" "$c/setup.msi"
  "$wine" msiexec /x 'C:\setup.msi' /qn || fail "msiexec /x $(basename "$1") ended with $?"
  [ -z "$(installed)" ] || fail "still in Apps after the removal: $(installed)"
  local left
  left="$(find "$c/Program Files" "$c/Program Files (x86)" -iname '*tallevo*' 2>/dev/null)"
  [ -z "$left" ] || fail "left in Program Files: $left"
  [ -z "$(start_menu_shortcut)" ] || fail "the Start menu shortcut is left"
  [ "$(system_path | squeezed)" = "$(squeezed <<<"$path_before")" ] ||
    fail "the PATH is not as before: $(system_path)"
}

path_before="$(system_path)"
install "$msi"
[ "$(installed)" = "Tallevo $version" ] || fail "not in Apps as Tallevo $version: $(installed)"
for program in tallevo.exe tallevo.com xlsximport.exe; do
  cmp -s "$out/$program" "$folder/$program" || fail "$program is not installed as built"
done
# Started from the Start menu or Explorer, the desktop program opens no
# console window; the twin is a console program.
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem.*(\(.*\))/\1/p'; }
  [ "$(subsystem "$folder/tallevo.exe")" = "Windows GUI" ] || fail "tallevo.exe is not a GUI program"
  [ "$(subsystem "$folder/tallevo.com")" = "Windows CUI" ] || fail "tallevo.com is not a console program"
fi
shortcut="$(start_menu_shortcut)"
if [ -z "$shortcut" ]; then
  fail "no Start menu shortcut"
elif ! strings -a "$shortcut" | grep -qx 'C:\\Program Files\\Tallevo\\tallevo.exe'; then
  fail "the Start menu shortcut does not start tallevo.exe"
fi
case ";$(system_path);" in
  *';C:\Program Files\Tallevo\;'*) ;;
  *) fail "the PATH does not hold the program folder: $(system_path)" ;;
esac

"$wine" "$folder/tallevo.exe" --version >"$work/said" 2>&1 || fail "tallevo.exe --version ended with $?"
[ "$(tr -d '\r' <"$work/said")" = "tallevo $version" ] || fail "tallevo.exe --version said: $(cat "$work/said")"

# Batch mode from cmd.exe in a folder of the user's: "tallevo" is found
# through the PATH, as the console twin.
mkdir -p "$c/users/Public/Facturi"
cp "$root/examples/F_RO12345678_multiple_01.11.2026.xml" "$root/examples/Facturi_01_11_2026.xlsx" \
  "$c/users/Public/Facturi/"
run 'cd /d C:\users\Public\Facturi && tallevo --saga F_RO12345678_multiple_01.11.2026.xml --xlsx Facturi_01_11_2026.xlsx'
[ "$status" -eq 0 ] || fail "the batch conversion ended with $status: $(cat "$work/said")"
[ "$(head -n 1 "$work/said")" = 'Tallevo: S-a salvat fisierul C:\users\Public\Facturi\facturi_mirun.xlsx' ] ||
  fail "the batch conversion said: $(cat "$work/said")"
[ -s "$c/users/Public/Facturi/facturi_mirun.xlsx" ] || fail "no facturi_mirun.xlsx written"
run 'tallevo --saga'
[ "$status" -eq 2 ] || fail "a wrong usage ended with $status, not 2"
grep -q '^Usage: tallevo' "$work/said" || fail "a wrong usage did not print the usage"
run 'xlsximport C:\users\Public\Facturi\facturi_mirun.xlsx --schema'
[ "$status" -eq 0 ] && [ -s "$work/said" ] || fail "xlsximport from the PATH ended with $status"

# A rebuilt installer of the same version is a product of its own, which
# replaces the installed one.
rebuilt="$(installer "$version")"
install "$rebuilt"
[ "$(installed)" = "Tallevo $version" ] ||
  fail "the same version installed again left: $(installed | tr '\n' ';')"
remove "$rebuilt"

# The upgrade from an older version, made of the same programs.
install "$(installer 0.0.1)"
[ "$(installed)" = "Tallevo 0.0.1" ] || fail "the older version is not installed: $(installed)"
install "$msi"
[ "$(installed)" = "Tallevo $version" ] ||
  fail "the upgrade left other than Tallevo $version: $(installed | tr '\n' ';')"
remove "$msi"

if [ "$failures" -gt 0 ]; then
  echo "check_msi: $failures failure(s)" >&2
  exit 1
fi
echo "check_msi: the installer of Tallevo $version installs, upgrades, runs and removes cleanly"
