#!/usr/bin/env bash
# Checks manual pages as a reader meets them: clean under mandoc's lint
# (style messages included: a date in .TH, no input line over 80 bytes) and
# groff's warnings, and no line over 80 columns once rendered at 80 columns,
# by mandoc and by groff as man renders it (MANWIDTH=80).
#   tools/check_manual_pages.sh man/*.1
set -euo pipefail
status=0
for page in "$@"; do
  lint=$(mandoc -T lint -W style "$page" 2>&1 || true)
  groffs=$(LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>&1 || true)
  # Rendered in ASCII, a byte is a column.
  wide=$({
    mandoc -T ascii -O width=80 "$page"
    groff -man -Tascii -rLL=80n "$page" 2>/dev/null
  } | col -bx | awk -v page="$page" 'length > 80 { print page ": " length " columns: " $0 }')
  for found in "$lint" "$groffs" "$wide"; do
    if [ -n "$found" ]; then
      echo "$found" >&2
      status=1
    fi
  done
done
[ "$status" = 0 ] && echo "manual pages: mandoc, groff and 80 columns found nothing in $*"
exit "$status"
