#!/usr/bin/env bash
# Writes the Debian package's changelog from CHANGELOG.md, compressed as
# Debian compresses its own (gzip -9n: no name, no time, the same bytes from
# the same text).
#   debian_changelog.sh CHANGELOG.md VERSION MAINTAINER OUTPUT.gz
# CHANGELOG.md holds one "## VERSION (YYYY-MM-DD)" heading per version,
# newest first, each followed by items "- text" whose further lines are
# indented by two spaces. Each version becomes an entry of Debian's format,
# dated at midnight UTC of its day; VERSION, the package's, must have one.
set -euo pipefail

changelog=$1 version=$2 maintainer=$3 output=$4

if ! grep -qE "^## ${version//./\\.} \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$" "$changelog"; then
  echo "debian_changelog.sh: $changelog has no heading \"## $version (YYYY-MM-DD)\"" >&2
  exit 1
fi

# One line per heading or item, tab-separated: "H<TAB>version<TAB>date" or
# "I<TAB>text" (the item's lines joined).
entries=$(awk '
  function flush() { if (item != "") { print "I\t" item; item = "" } }
  /^## / { flush(); date = $3; gsub(/[()]/, "", date); print "H\t" $2 "\t" date; next }
  /^- / { flush(); item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^$/ { flush(); next }
  END { flush() }
' "$changelog" | sed -n '/^H\t/,$p')

{
  first=1
  while IFS=$'\t' read -r kind a b; do
    if [ "$kind" = H ]; then
      [ "$first" -eq 1 ] || printf '\n -- %s  %s\n\n' "$maintainer" "$stamp"
      first=0
      stamp=$(LC_ALL=C date -u -R -d "$b")
      printf 'tallevo (%s) unstable; urgency=medium\n\n' "$a"
    else
      # An item as Debian's "  * ", wrapped at 76 columns.
      fold -s -w 72 <<<"$a" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
    fi
  done <<<"$entries"
  printf '\n -- %s  %s\n' "$maintainer" "$stamp"
} | gzip -9n >"$output"
