#!/usr/bin/env bash
# Every path of the tree that the documents name in backticks exists: a
# file moved or renamed must take its documents with it.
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
[ "$status" = 0 ] && echo "documents: every path they name exists"
exit "$status"
