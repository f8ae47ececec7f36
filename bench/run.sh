#!/usr/bin/env bash
# Benchmark of one notice run: bench/run.sh [rounds]
#
# Builds the release programs twice, statically against musl (the release
# preset) and against glibc (release-glibc), a symbol-keeping twin of each
# for counting instructions in main and heap allocations, the floors (the
# same notice from plain C, static, against glibc and against musl, and from
# the same C with no C library at all) and the timing tool. Then measures one
# run of each on the sample segment files copied to tmpfs, standard output
# redirected, and prints the figures and how they compare with the targets.
# It fails only when something can't be measured or the programs don't
# write the same notice, never because of a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source bench/common.sh
rounds=${1:-301}
[ "$rounds" -ge 100 ] || echo "bench: $rounds rounds is a smoke run; the figures want 100 or more" >&2

for tool in cc musl-gcc cmake strace valgrind size; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install cmake strace valgrind musl-tools binutils)" >&2; exit 1; }
done

echo "Building..." >&2
{
  # Same flags as the release programs, only the symbols kept, so callgrind
  # can name malloc and main.
  for preset in release release-glibc; do
    cmake --preset $preset
    cmake --build --preset $preset
    cmake --preset $preset -B build/bench-symbols-$preset -DNOTICE_STRIP=OFF
    cmake --build build/bench-symbols-$preset --target VORLANT.LNX
  done
} >/dev/null
grep -qx 'NOTICE_PROGRAM_LIBC:INTERNAL=musl' build/release/CMakeCache.txt ||
  { echo "bench: build/release is not linked against musl" >&2; exit 1; }
mkdir -p build/bench
flags=(-O2 -static -s -Wall -Wextra)
cc "${flags[@]}" -o build/bench/floor-glibc bench/floor.c
musl-gcc "${flags[@]}" -o build/bench/floor-musl bench/floor.c
cc "${flags[@]}" -DFLOOR_NO_LIBC -ffreestanding -nostdlib -fno-stack-protector \
  -fno-tree-loop-distribute-patterns -o build/bench/floor-nolibc bench/floor.c
cc -O2 -Wall -Wextra -o build/bench/measure bench/measure.c
# Control for the allocation count: a static program that allocates in main,
# so the count is seen to find one, with each C library.
printf '#include <stdlib.h>\nvoid *volatile sink;\nint main(void) { sink = malloc(64); return sink == NULL; }\n' \
  >build/bench/control.c
cc -O2 -static -o build/bench/control-glibc build/bench/control.c
musl-gcc -O2 -static -o build/bench/control-musl build/bench/control.c

# Who is measured, in the order of the table: name, C library, program.
names=("floor, no C library" "floor in C" "floor in C" "VORLANT.LNX" "VORLANT.LNX" "peer (sh)")
libcs=(none glibc musl musl glibc "glibc, dynamic")
# (Paths inside the work directory: enter_work_directory.)
programs=(build/bench/floor-nolibc build/bench/floor-glibc build/bench/floor-musl
  build/release/VORLANT.LNX build/release-glibc/VORLANT.LNX bench/peer.sh)
nolibc=0 floor=1 musl=3 glibc=4 peer=5
measure=$root/build/bench/measure

enter_work_directory notice-bench

# All must write the same notice and the same console text.
"${programs[0]}" NEW.SEG OLD.SEG first.txt >first.out
for i in "${!programs[@]}"; do
  "${programs[i]}" NEW.SEG OLD.SEG out.txt >out.out
  cmp -s first.txt out.txt && cmp -s first.out out.out ||
    { echo "bench: ${programs[i]} does not write the floor's notice" >&2; exit 1; }
done

echo "Timing $rounds rounds..." >&2
timing=$(time_runs "$rounds" "${programs[@]}")

# strace -c's total line: "100.00 <seconds> <usecs/call> <calls> [errors] total"
syscalls() {
  strace -f -c -o strace.txt "$@" NEW.SEG OLD.SEG out.txt >/dev/null
  awk '$NF == "total" { print $4 }' strace.txt
}

# Calls to the allocation functions, as callgrind records them: the whole
# run, or only while main is active (--toggle-collect=main). An allocation
# made inside malloc's own family is not counted again.
allocations() {
  env -i valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
    --callgrind-out-file=callgrind.txt "$@" NEW.SEG OLD.SEG out.txt >/dev/null 2>&1
  awk -v family='^(__libc_)?(malloc|calloc|realloc|memalign|aligned_alloc|posix_memalign|valloc|pvalloc)$' '
    /^fn=/ { caller = substr($0, 4) }
    /^cfn=/ { callee = substr($0, 5) }
    /^calls=/ { if (callee ~ family && caller !~ family) { split($0, c, /[= ]/); n += c[2] } }
    END { print n + 0 }' callgrind.txt
}

declare -a wall vs_floor vs_nolibc calls ir peak faults bytes
for i in "${!programs[@]}"; do
  wall[i]=$(figure "median_us.$i" "$timing")
  vs_floor[i]=$( ((i == floor)) && echo 1 || figure "ratio.$i.$floor" "$timing")
  vs_nolibc[i]=$( ((i == nolibc)) && echo 1 || figure "ratio.$i.$nolibc" "$timing")
  calls[i]=$(syscalls "${programs[i]}")
  ir[i]=$( ((i == peer)) && echo - || instructions "${programs[i]}")
  memory=$("$measure" peak "${programs[i]}" NEW.SEG OLD.SEG out.txt)
  peak[i]=$(figure peak_kb "$memory")
  faults[i]=$(figure minor_faults "$memory")
  bytes[i]=$(stat -c %s "${programs[i]}")
done

echo
echo "Notice run: <program> NEW.SEG OLD.SEG out.txt in a fresh directory on tmpfs, standard output"
echo "and input on /dev/null; commit $(commit), $(nproc) CPUs, Linux $(kernel), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo "Wall time: median of $rounds rounds, each running all in a shuffled order; ratios: median over"
echo "the rounds of the ratio within a round."
echo
row() { printf '%-20s %-15s %8s %8s %8s %6s %7s %6s %6s %8s\n' "$@"; }
row "" "C library" "wall us" "/floor" "/no-libc" "calls" "instr" "RSS KB" "faults" "bytes"
for i in "${!programs[@]}"; do
  row "${names[i]}" "${libcs[i]}" "${wall[i]}" "${vs_floor[i]}" "${vs_nolibc[i]}" "${calls[i]}" "${ir[i]}" \
    "${peak[i]}" "${faults[i]}" "${bytes[i]}"
done

cat <<KEY
/floor: wall time over the floor in C against glibc; /no-libc: over the
floor with no C library. calls: system calls, strace -f -c (it counts the
execve, not the closing exit_group). instr: instructions, callgrind, whole
process, env -i. RSS KB: peak resident set (VmHWM). faults: minor page
faults from the exec to the exit. bytes: the file. The peer's figures are
the shell's with its two date processes (calls) or its own process and
script file (RSS, faults, bytes).
KEY

echo
echo "size(1) of the static programs (text, data, bss in bytes):"
for i in "$nolibc" "$floor" 2 "$musl" "$glibc"; do
  size "${programs[i]}" | awk -v who="${names[i]} (${libcs[i]})" 'NR == 2 { printf "  %-28s %8s %6s %7s\n", who, $1, $2, $3 }'
done

echo
echo "VORLANT.LNX on the symbol-keeping twin (same flags, symbols kept):"
twin() {
  local libc=$1 twin=$2
  in_main=$(allocations --toggle-collect=main "$twin")
  printf '  %-6s instructions inside main %s; heap allocations: whole process %s, main to exit %s\n' \
    "$libc" "$(instructions --toggle-collect=main "$twin")" "$(allocations "$twin")" "$in_main"
  printf '         (control: a static program calling malloc in main counts %s)\n' \
    "$(allocations --toggle-collect=main "build/bench/control-$libc")"
}
twin musl build/bench-symbols-release/VORLANT.LNX
allocs_musl=$in_main
twin glibc build/bench-symbols-release-glibc/VORLANT.LNX
allocs_glibc=$in_main

echo
echo "System calls of VORLANT.LNX (musl), in order (with the first argument):"
strace -o calls.txt "${programs[musl]}" NEW.SEG OLD.SEG out.txt >/dev/null
awk -F'[(,)]' '/^[a-z]/ { gsub(/"/, "", $2); printf "%s%s(%s)", (NR > 1 ? ", " : ""), $1, $2 } END { print "" }' \
  calls.txt | fold -s -w 76 | sed 's/^/  /; s/ *$//'

verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
  ok = (op == "<=") ? (v + 0 <= t + 0) : (v + 0 == t + 0); print ok ? "met" : "NOT met" }'; }
target() { printf '  %-44s %10s   %s\n' "$1 $2 $3" "$4" "$(verdict "$4" "$2" "$3")"; }
echo
# The system calls' target counts the outfile's second look-up, once its
# lock is held.
echo "Targets for VORLANT.LNX against musl:"
target "wall time / floor in C (glibc)" "<=" 0.78 "${vs_floor[musl]}"
target "wall time / floor with no C library" "<=" 1.30 "${vs_nolibc[musl]}"
target "system calls" "<=" 33 "${calls[musl]}"
target "instructions (env -i)" "<=" 30000 "${ir[musl]}"
target "peak resident set, KB" "<=" 128 "${peak[musl]}"
target "binary size, bytes" "<=" 49152 "${bytes[musl]}"
target "heap allocations, main to exit" "=" 0 "$allocs_musl"
echo "Targets for VORLANT.LNX against glibc:"
target "wall time / floor in C (glibc)" "<=" 1.10 "${vs_floor[glibc]}"
target "system calls" "<=" 43 "${calls[glibc]}"
target "instructions (env -i)" "<=" 80000 "${ir[glibc]}"
target "peak resident set, KB" "<=" 1024 "${peak[glibc]}"
target "heap allocations, main to exit" "=" 0 "$allocs_glibc"
