#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 60) from its seed
# corpus, in a scratch copy so that the committed seeds stay as they are.
# Fails when a target finds a crash; the input that did it is kept under
# build/fuzz/crashes/ to be made into a regular test case.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
mkdir -p build/fuzz/crashes
status=0
for target in zone console notice; do
  work=$(mktemp -d)
  cp fuzz/corpus/"$target"/* "$work"/
  seeds=$(ls "$work" | wc -l)
  if ! build/fuzz/fuzz/"${target}"_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 \
      -artifact_prefix=build/fuzz/crashes/"$target"- "$work" >build/fuzz/"$target".log 2>&1; then
    status=1
    echo "$target: FAILED, see build/fuzz/$target.log and build/fuzz/crashes/"
    tail -30 build/fuzz/"$target".log
  fi
  runs=$(grep -o 'Done [0-9]* runs' build/fuzz/"$target".log | grep -o '[0-9]*' || echo '?')
  echo "$target: $runs executions in ${seconds} s, corpus $seeds seeds -> $(ls "$work" | wc -l) inputs"
  rm -rf "$work"
done
exit $status
