#!/usr/bin/env bash
# Holds the figures of bench/README.md that a run gives the same each time
# against a fresh measurement: bench/check.sh RUN_OUTPUT FLAGS_OUTPUT
#
# RUN_OUTPUT and FLAGS_OUTPUT are what bench/run.sh and bench/flags.sh just
# printed (any number of rounds). Compared: the system calls and the file
# size of every program of the table (of the shell-script peer the size
# alone: the calls of a dynamic shell follow the caller's environment), the
# instructions of the musl program and the floors (glibc's own routines
# vary with the processor), size(1) of each, the symbol-keeping twin's instructions inside main (musl) and
# heap allocations, the system calls of a run in order, with the calls the
# README's table of them names; and of the flags table the bytes, the text
# and the instructions of each set. Times, peak memory and page faults vary
# and are not compared. Fails on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# = 2 ] || { echo "usage: bench/check.sh RUN_OUTPUT FLAGS_OUTPUT" >&2; exit 2; }

# The README's output block after the marker line `marker`.
block() {
  awk -v marker="$1" '$0 == marker { on = 1; next } on && /^```$/ { if (++fences == 2) exit; next } on && fences == 1' \
    bench/README.md
}

# What of bench/run.sh's output doesn't vary, a figure a line.
steady_run() {
  awk '
    /C library +wall us/ { table = 1; next }
    table && /^\/floor:/ { table = 0 }
    table && NF > 8 {
      key = $1; for (i = 2; i <= NF - 8; ++i) key = key " " $i
      if (key ~ /^peer/) print key ": bytes " $NF  # a dynamic shell: its calls follow the environment
      else print key ": calls " $(NF - 4) ", bytes " $NF
      if (key ~ /(none|musl)$/) print key ": instructions " $(NF - 3)
    }
    /^size\(1\)/ { sizes = 1; next }
    sizes && /^$/ { sizes = 0 }
    sizes { $1 = $1; print "size " $0 }
    /instructions inside main/ { $1 = $1; if ($1 == "glibc") sub(/instructions inside main [0-9]+; /, ""); print "twin " $0 }
    /control: a static program/ { $1 = $1; print "control " $0 }
    /^System calls of/ { calls = 1; next }
    calls && /^$/ { calls = 0 }
    calls { $1 = $1; print "calls " $0 }' "$1"
}

# What of bench/flags.sh's output doesn't vary.
steady_flags() {
  awk '
    /^flags +bytes/ { table = 1; next }
    table && NF > 6 {
      key = $1; for (i = 2; i <= NF - 6; ++i) key = key " " $i
      print key ": bytes " $(NF - 5) ", text " $(NF - 4) ", instructions " $(NF - 3)
    }' "$1"
}

# The names of the calls of a run in order: from the output's list, and
# from the README's table ("N × `call`" counts N).
listed_calls() {
  steady_run "$1" | sed -n 's/^calls //p' | tr ',' '\n' | sed -n 's/^ *\([a-z_0-9]*\)(.*/\1/p'
}
tabled_calls() {
  awk '/^## The system calls of a run/ { on = 1; next } on && /^## / { exit }
    on && /^\|/ {
      split($0, cells, "|"); text = cells[2]; times = 1  # the call column
      while (match(text, /[0-9]+ × |`[a-z_0-9]+/)) {
        piece = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
        if (piece ~ / × $/) { times = piece + 0; continue }
        for (i = 0; i < times; ++i) print substr(piece, 2)
        times = 1
      }
    }' bench/README.md
}

status=0
compare() {
  local what=$1 documented=$2 measured=$3 mend=$4
  if [ "$documented" != "$measured" ]; then
    echo "bench/README.md: $what differ from a fresh measurement ($mend):" >&2
    diff <(echo "$documented") <(echo "$measured") >&2 || true
    status=1
  fi
}
compare "the run's figures" "$(steady_run <(block '<!-- bench/run.sh -->'))" "$(steady_run "$1")" \
  "remake them with bench/readme.sh"
compare "the flags' figures" "$(steady_flags <(block '<!-- bench/flags.sh -->'))" "$(steady_flags "$2")" \
  "remake them with bench/readme.sh"
compare "the table of a run's system calls and the list of them" "$(tabled_calls)" "$(listed_calls "$1")" \
  "mend the table by hand"
[ -n "$(steady_run "$1")" ] || { echo "bench: no figures in $1" >&2; status=1; }
[ "$status" = 0 ] && echo "bench/README.md: every steady figure as measured"
exit "$status"
