#!/usr/bin/env bash
# Checks what the build installs and packages.
#   check_packaging.sh install BUILD_DIR SCRATCH_DIR VERSION
#     installs BUILD_DIR into SCRATCH_DIR and checks the tree: the commands
#     run, the desktop entry validates, the icon is well-formed XML, the
#     manual pages render without warnings; then the uninstall target removes
#     every file installed.
#   check_packaging.sh package BUILD_DIR SCRATCH_DIR VERSION hardened|plain
#     builds the Debian package into SCRATCH_DIR and checks its files, its
#     dependencies and lintian's verdict; "hardened" where the build hardens
#     the binaries (an optimised build without sanitizers), which lintian's
#     hardening tags then check too.
# Exit status 0: passed; 1: failed, or a checking tool is missing (named
# with its Debian package, which scripts/install-deps.sh --test installs).
set -uo pipefail

mode=$1 build=$2 scratch=$3 version=$4 hardening=${5:-plain}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# need TOOL:PACKAGE...: every TOOL is installed, or the check fails here.
need() {
  local missing=0 pair
  for pair in "$@"; do
    if ! command -v "${pair%%:*}" >/dev/null; then
      echo "FAIL: ${pair%%:*} is not installed (Debian package ${pair#*:};" \
        "bash scripts/install-deps.sh --test installs it)" >&2
      missing=1
    fi
  done
  [ "$missing" -eq 0 ] || exit 1
}

# The installed files, relative to the prefix.
files=(
  bin/tallevo
  bin/xlsximport
  share/applications/tallevo.desktop
  share/icons/hicolor/scalable/apps/tallevo.svg
  share/man/man1/tallevo.1.gz
  share/man/man1/xlsximport.1.gz
  share/doc/tallevo/copyright
  share/doc/tallevo/changelog.gz
)

rm -rf "$scratch"
mkdir -p "$scratch"

check_install() {
  need cmake:cmake desktop-file-validate:desktop-file-utils xmllint:libxml2-utils man:man-db \
    groff:groff-base
  local root=$scratch/usr manifest=$build/install_manifest.txt
  # The build tree's own manifest, of an install by hand, is put back at the end.
  [ -f "$manifest" ] && mv "$manifest" "$scratch/own_manifest.txt"
  check_installed_tree "$root"
  [ -f "$scratch/own_manifest.txt" ] && mv "$scratch/own_manifest.txt" "$manifest"
}

check_installed_tree() {
  local root=$1
  if ! cmake --install "$build" --prefix "$root" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install"
    return
  fi
  for f in "${files[@]}"; do
    [ -f "$root/$f" ] || fail "not installed: $f"
  done

  local out
  out=$("$root/bin/tallevo" --version 2>&1)
  [ "$out" = "tallevo $version" ] || fail "tallevo --version printed: $out"
  # Without a file, xlsximport answers with its usage and the status of
  # wrong usage: it starts, its libraries found.
  out=$("$root/bin/xlsximport" 2>&1)
  local status=$?
  [ "$status" -eq 2 ] && grep -qi 'usage: xlsximport' <<<"$out" ||
    fail "xlsximport without arguments: status $status, printed: $out"

  local entry=$root/share/applications/tallevo.desktop
  out=$(desktop-file-validate "$entry" 2>&1)
  [ $? -eq 0 ] && [ -z "$out" ] || fail "desktop-file-validate: $out"
  grep -qx 'Exec=tallevo' "$entry" || fail "the desktop entry does not start tallevo"
  grep -qx 'Categories=Office;Finance;' "$entry" || fail "the desktop entry's categories"
  grep -qx 'Icon=tallevo' "$entry" || fail "the desktop entry does not name the icon"

  out=$(xmllint --noout "$root/share/icons/hicolor/scalable/apps/tallevo.svg" 2>&1) ||
    fail "the icon is not well-formed: $out"

  for page in tallevo xlsximport; do
    local file=$root/share/man/man1/$page.1.gz err=$scratch/$page.err
    out=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$file" 2>"$err")
    [ $? -eq 0 ] && [ ! -s "$err" ] || fail "man -l $page.1.gz: $(cat "$err")"
    grep -q '^NAME' <<<"$out" && grep -q "^ *$page  *- " <<<"$out" ||
      fail "$page.1 has no NAME section naming $page"
    gzip -dc "$file" | groff -man -Tutf8 -ww -z 2>"$err" && [ ! -s "$err" ] ||
      fail "groff on $page.1: $(cat "$err")"
  done

  # The uninstall target removes every file that the install wrote.
  if ! cmake --build "$build" --target uninstall >"$scratch/uninstall.log" 2>&1; then
    cat "$scratch/uninstall.log" >&2
    fail "the uninstall target"
    return
  fi
  local left
  left=$(find "$root" -not -type d)
  [ -z "$left" ] || fail "left after the uninstall target: $left"
}

check_package() {
  need cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev dpkg-parsechangelog:dpkg-dev file:file \
    lintian:lintian
  if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1
  then
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB"
    return
  fi
  local debs=("$scratch"/tallevo_"$version"_*.deb)
  if [ ! -f "${debs[0]}" ]; then
    fail "no package tallevo_${version}_*.deb in: $(ls "$scratch")"
    return
  fi
  local deb=${debs[0]} listing
  listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in "${files[@]}"; do
    grep -qx "./usr/$f" <<<"$listing" || fail "not in the package: /usr/$f"
  done

  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  # Each runtime package by its name, whatever its soname's version.
  for name in 'libqt6widgets6' 'libqt6gui6' 'libqt6core6' 'libzip[0-9]+' 'libicu[0-9]+' \
              'libpcre2-8-0' 'libpugixml1v5' 'qt6-qpa-plugins'; do
    grep -qE "(^|, )$name( |,|$)" <<<"$depends" || fail "Depends lacks $name: $depends"
  done
  for field in Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = tallevo ] || fail "the package is not named tallevo"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version"

  # The changelog parses as Debian's, its latest entry the package's version.
  local changelog=$scratch/changelog
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tallevo/changelog.gz |
    gzip -dc >"$changelog"
  [ "$(dpkg-parsechangelog -l "$changelog" -S Version 2>&1)" = "$version" ] ||
    fail "the changelog's latest entry is not $version: $(head -n 1 "$changelog")"

  # lintian: no error, the binaries stripped as Debian's own and, in a
  # hardened build, hardened as they are (those tags are only informational).
  # What it reports is shown.
  local verdict status
  verdict=$(lintian --display-info "$deb" 2>&1)
  status=$?
  [ -n "$verdict" ] && echo "lintian: $verdict"
  [ "$status" -eq 0 ] || fail "lintian exited with $status"
  grep -E '^E: ' <<<"$verdict" && fail "lintian reports errors"
  grep -E ': binary-has-unneeded-section ' <<<"$verdict" && fail "lintian: binaries not stripped"
  [ "$hardening" = hardened ] && grep -E ': hardening-[a-z-]+ ' <<<"$verdict" &&
    fail "lintian: binaries not hardened"
}

case $mode in
  install) check_install ;;
  package) check_package ;;
  *) echo "unknown check: $mode" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] && rm -rf "$scratch"
[ "$failures" -eq 0 ]
