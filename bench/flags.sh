#!/usr/bin/env bash
# Weighs the flags that shrink a static program: bench/flags.sh [rounds]
#
# Builds the release VORLANT.LNX (musl when installed) with each set of
# flags below, the release preset's own set last, and measures one notice
# run of each as bench/run.sh does: size, instructions (callgrind, env -i),
# peak resident set, minor page faults and the wall time over the release
# set's, as the median of ratios within rounds of one timing run. Prints
# figures only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source bench/common.sh
rounds=${1:-301}

sections="-ffunction-sections -fdata-sections"
no_unwind=-fno-asynchronous-unwind-tables
names=("-O2" "-O2, gc-sections" "-O2, no unwind tables" "-Os" "-Os, gc-sections, no unwind" "release: -O2, gc, no unwind")
compile=("-O2" "-O2 $sections" "-O2 $no_unwind" "-Os" "-Os $sections $no_unwind" "-O2 $sections $no_unwind")
link=("" "-Wl,--gc-sections" "" "" "-Wl,--gc-sections" "-Wl,--gc-sections")
release=$((${#names[@]} - 1))

echo "Building..." >&2
programs=()
for i in "${!names[@]}"; do
  {
    cmake --preset release -B "build/flags-$i" -DCMAKE_CXX_FLAGS_RELEASE="${compile[i]} -DNDEBUG" \
      -DCMAKE_EXE_LINKER_FLAGS_RELEASE="${link[i]}"
    cmake --build "build/flags-$i" --target VORLANT.LNX
  } >/dev/null
  programs+=("build/flags-$i/VORLANT.LNX")  # inside the work directory
done
libc=$(sed -n 's/^NOTICE_PROGRAM_LIBC:INTERNAL=//p' build/flags-0/CMakeCache.txt)
mkdir -p build/bench
cc -O2 -Wall -Wextra -o build/bench/measure bench/measure.c

enter_work_directory notice-flags

echo "Timing $rounds rounds..." >&2
timing=$(time_runs "$rounds" "${programs[@]}")

echo
echo "VORLANT.LNX, static against $libc, by flags; commit $(commit), $(nproc) CPUs, Linux $(kernel), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo "wall: median over $rounds rounds of the ratio to the release set's run in the same round."
echo
printf '%-30s %7s %7s %7s %7s %7s %7s\n' "flags" bytes text instr "RSS KB" faults wall
for i in "${!programs[@]}"; do
  memory=$("$root/build/bench/measure" peak "${programs[i]}" NEW.SEG OLD.SEG out.txt)
  ratio=1
  [ "$i" = "$release" ] || ratio=$(figure "ratio.$i.$release" "$timing")
  printf '%-30s %7s %7s %7s %7s %7s %7s\n' "${names[i]}" "$(stat -c %s "${programs[i]}")" \
    "$(size "${programs[i]}" | awk 'NR == 2 { print $1 }')" "$(instructions "${programs[i]}")" \
    "$(figure peak_kb "$memory")" "$(figure minor_faults "$memory")" "$ratio"
done
