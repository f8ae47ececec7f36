#!/usr/bin/env bash
# Every path of the tree that the documents name in backticks exists: a
# file moved or renamed must take its documents with it. And every file of
# src/ is on the map of docs/contributing.md (Where things are), in
# backticks by its path, its name or its name without .h or .cc.
#   tools/check_document_paths.sh
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for document in README.md docs/*.md bench/README.md tools/freebsd-stand-in/README.md; do
  while read -r path; do
    [ -e "$path" ] || { echo "$document names $path, which doesn't exist" >&2; status=1; }
  done < <(grep -o '`[^` ]*`' "$document" | tr -d '`' |
    grep -E '^(src|tests|man|docs|tools|bench|packaging|samples|fuzz|third_party|\.ci)/' | sed 's/[.,:;]$//' | sort -u)
done
# The map's names, one a line.
mapped=$(awk '/^## Where things are/ { on = 1; next } on && /^## / { exit } on' docs/contributing.md |
  grep -o '`[^` ]*`' | tr -d '`' | sort -u)
while read -r file; do
  name=${file##*/}
  stem=${name%.*}
  grep -qxF -e "$file" -e "$name" -e "$stem" <<<"$mapped" ||
    { echo "docs/contributing.md: $file is not on the map (Where things are)" >&2; status=1; }
done < <(find src -type f | sort)
[ "$status" = 0 ] && echo "documents: every path they name exists, every file of src/ is on the map"
exit "$status"
