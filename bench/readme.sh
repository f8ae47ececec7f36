#!/usr/bin/env bash
# Remakes the figures of bench/README.md: bench/readme.sh [rounds]
#
# Runs bench/run.sh with `rounds` (301 unless given) and bench/flags.sh
# with a third as many (at least 101), and puts what each prints in place
# of the README's block that follows the line naming it ("<!-- bench/run.sh
# -->", "<!-- bench/flags.sh -->"). The rest of the README quotes no measured
# figure but the counts of its table of a run's system calls, which a
# change of the calls makes stale by hand; bench/check.sh holds those and
# the figures that a run gives the same each time against a fresh
# measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-301}
flag_rounds=$((rounds / 3 > 101 ? rounds / 3 : 101))
mkdir -p build/bench
bench/run.sh "$rounds" >build/bench/run.txt
bench/flags.sh "$flag_rounds" >build/bench/flags.txt
# The block after each marker line: the fence, the output, the fence.
awk -v run=build/bench/run.txt -v flags=build/bench/flags.txt '
  function put(file,   line, started) {
    print "```"
    started = 0
    while ((getline line < file) > 0) {
      if (!started && line == "") continue
      started = 1
      print line
    }
    close(file)
    print "```"
  }
  skip && /^```$/ { if (++fences == 2) { skip = 0 }; next }
  skip { next }
  /^<!-- bench\/run.sh -->$/ { print; put(run); skip = 1; fences = 0; next }
  /^<!-- bench\/flags.sh -->$/ { print; put(flags); skip = 1; fences = 0; next }
  { print }' bench/README.md >build/bench/README.md
mv build/bench/README.md bench/README.md
echo "bench/README.md: remade from bench/run.sh $rounds and bench/flags.sh $flag_rounds" >&2
