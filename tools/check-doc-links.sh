#!/usr/bin/env bash
# Checks that every relative link and picture in README.md and docs/*.md leads
# to a file of the repository (web links and a page's own #anchors are left
# alone; a link's #anchor is dropped before the file is looked for):
#   tools/check-doc-links.sh [repository root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

broken=0
for page in README.md docs/*.md; do
    folder="$(dirname "$page")"
    # [text](target) and ![text](target), outside code spans and blocks.
    targets="$(sed '/^```/,/^```/d; s/`[^`]*`//g' "$page" | grep -o '\]([^)]*)' | sed 's/^](//; s/)$//' || true)"
    while IFS= read -r target; do
        [ -n "$target" ] || continue
        case "$target" in
            http://* | https://* | mailto:* | '#'*) continue ;;
        esac
        file="${target%%#*}"
        if [ ! -e "$folder/$file" ]; then
            echo "$page: the link to $target leads nowhere" >&2
            broken=$((broken + 1))
        fi
    done <<<"$targets"
done
[ "$broken" -eq 0 ] || { echo "$broken broken links" >&2; exit 1; }
echo "every link in README.md and docs/*.md leads to a file"
