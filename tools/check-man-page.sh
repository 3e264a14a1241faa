#!/usr/bin/env bash
# Checks that pelk-render's man page and its --help name the same options, and
# that the man page names every parameter --parameters lists, so that the two
# cannot drift apart:
#   tools/check-man-page.sh path/to/pelk-render docs/man/pelk-render.1
set -euo pipefail
program="$1"
page="$2"

# Options as --help writes them (--out-dir), and as roff does (\-\-out\-dir).
help_options="$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)"
page_options="$(sed 's/\\-/-/g' "$page" | grep -o -- '--[a-z][a-z-]*' | sort -u)"
# The parameters' IDs: the first column of --parameters' table (| `empuje` | ...).
parameters="$("$program" --parameters | sed -n 's/^| `\([a-z0-9]*\)` |.*/\1/p' | sort -u)"

status=0
if [ -z "$help_options" ] || [ -z "$parameters" ]; then
    echo "no options or parameters read from $program" >&2
    exit 1
fi
missing="$(comm -23 <(echo "$help_options") <(echo "$page_options"))"
extra="$(comm -13 <(echo "$help_options") <(echo "$page_options"))"
if [ -n "$missing" ]; then echo "in --help but not in $page:" $missing >&2; status=1; fi
if [ -n "$extra" ]; then echo "in $page but not in --help:" $extra >&2; status=1; fi
for id in $parameters; do
    grep -q "^\.B[RI]* .*\b$id\b" "$page" || { echo "parameter $id is not in $page" >&2; status=1; }
done
exit $status
