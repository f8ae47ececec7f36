#!/usr/bin/env bash
# One notice run under valgrind's memcheck: no memory error, and no heap
# allocation at all (valgrind counts every malloc, new and their kin).
# Usage: memcheck_run.sh PROGRAM SAMPLES_DIR; exit 77 (skipped) without valgrind.
set -euo pipefail
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }
program=$1 samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
valgrind --error-exitcode=99 --leak-check=full --log-file="$work/memcheck.log" \
  "$program" "$samples/NEW.SEG" "$samples/OLD.SEG" "$work/notice.txt" >/dev/null
cat "$work/memcheck.log"
grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck.log"
grep -q "total heap usage: 0 allocs, 0 frees, 0 bytes allocated" "$work/memcheck.log"
test -s "$work/notice.txt"
