#!/usr/bin/env bash
# Checks that the relative links of installed or packaged documents lead to
# files beside them: README.md and docs/*.md under each DOCDIR.
#   tools/check_links.sh DOCDIR...
# Exits non-zero, naming the first broken link, if one leads nowhere.
set -euo pipefail

for doc in "$@"; do
  for md in "$doc/README.md" "$doc"/docs/*.md; do
    [ -f "$md" ] || { echo "check_links: no document $md" >&2; exit 1; }
    { grep -oE '\]\([^)#:]+\)' "$md" || true; } | sed -E 's/^\]\((.*)\)$/\1/' | sort -u | while read -r link; do
      [ -e "$(dirname "$md")/$link" ] || { echo "check_links: ${md#"$doc/"} links to $link, which is not in $doc" >&2; exit 1; }
    done
  done
done
