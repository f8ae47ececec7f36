#!/usr/bin/env bash
# Benchmark of one notice run against the floor: bench/run.sh [rounds]
#
# Builds the release programs (static), a symbol-keeping twin of them for
# counting heap allocations, the C floor program (static) and the timing
# tool, then measures one run of VORLANT.LNX, the floor and the shell-script
# peer on the sample segment files copied to tmpfs, standard output
# redirected. Prints figures and how they compare with the targets; it fails
# only when something can't be measured or the three don't write the same
# notice, never because of a figure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-301}
[ "$rounds" -ge 100 ] || echo "bench: $rounds rounds is a smoke run; the figures want 100 or more" >&2

for tool in cc cmake strace valgrind; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done

echo "Building..." >&2
{
  cmake --preset release
  cmake --build --preset release
  # Same flags as the release programs, only the symbols kept (no -s), so
  # callgrind can name malloc and main.
  cmake --preset release -B build/bench-symbols -DCMAKE_EXE_LINKER_FLAGS=-static
  cmake --build build/bench-symbols --target VORLANT.LNX
} >/dev/null
mkdir -p build/bench
cc -O2 -static -Wall -Wextra -o build/bench/floor bench/floor.c
cc -O2 -Wall -Wextra -o build/bench/measure bench/measure.c
# Control for the allocation count: a static program that allocates in main
# (stdio's buffer for standard output), so the count is seen to find one.
printf '#include <stdio.h>\nint main(void) { puts("x"); return 0; }\n' >build/bench/control.c
cc -O2 -static -o build/bench/control build/bench/control.c

program=$root/build/release/VORLANT.LNX
twin=$root/build/bench-symbols/VORLANT.LNX
floor=$root/build/bench/floor
peer=$root/bench/peer.sh
measure=$root/build/bench/measure

work=$(mktemp -d /dev/shm/notice-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
[ "$(stat -f -c %T "$work")" = tmpfs ] || { echo "bench: $work is not on tmpfs" >&2; exit 1; }
cp samples/NEW.SEG samples/OLD.SEG "$work"/
cd "$work"

# The three must write the same notice and the same console text.
"$floor" NEW.SEG OLD.SEG floor.txt >floor.out
"$program" NEW.SEG OLD.SEG program.txt >program.out
"$peer" NEW.SEG OLD.SEG peer.txt >peer.out
for who in program peer; do
  cmp -s floor.txt "$who.txt" && cmp -s floor.out "$who.out" ||
    { echo "bench: $who does not write the floor's notice" >&2; exit 1; }
done

echo "Timing $rounds rounds..." >&2
timing=$("$measure" time "$rounds" "$floor" NEW.SEG OLD.SEG out.txt -- \
  "$program" NEW.SEG OLD.SEG out.txt -- "$peer" NEW.SEG OLD.SEG out.txt)
figure() { sed -n "s/^$1=//p" <<<"$2"; }

# strace -c's total line: "100.00 <seconds> <usecs/call> <calls> [errors] total"
syscalls() {
  strace -f -c -o strace.txt "$@" NEW.SEG OLD.SEG out.txt >/dev/null
  awk '$NF == "total" { print $4 }' strace.txt
}

# Instructions of the whole run (exec to exit) with an empty environment.
instructions() {
  env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}

# Calls to the allocation functions, as callgrind records them: the whole
# run, or only while main is active (--toggle-collect=main). An allocation
# made inside malloc's own family is not counted again.
allocations() {
  env -i valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
    --callgrind-out-file=callgrind.txt "$@" >/dev/null 2>&1
  awk -v family='^(malloc|calloc|realloc|memalign|aligned_alloc|posix_memalign|valloc|pvalloc)$' '
    /^fn=/ { caller = substr($0, 4) }
    /^cfn=/ { callee = substr($0, 5) }
    /^calls=/ { if (callee ~ family && caller !~ family) { split($0, c, /[= ]/); n += c[2] } }
    END { print n + 0 }' callgrind.txt
}

floor_calls=$(syscalls "$floor")
program_calls=$(syscalls "$program")
peer_calls=$(syscalls "$peer")
floor_ir=$(instructions "$floor" NEW.SEG OLD.SEG out.txt)
program_ir=$(instructions "$program" NEW.SEG OLD.SEG out.txt)
program_main_ir=$(instructions --toggle-collect=main "$twin" NEW.SEG OLD.SEG out.txt)
allocs_all=$(allocations "$twin" NEW.SEG OLD.SEG out.txt)
allocs_main=$(allocations --toggle-collect=main "$twin" NEW.SEG OLD.SEG out.txt)
control_main=$(allocations --toggle-collect=main "$root/build/bench/control")
floor_peak=$(figure peak_kb "$("$measure" peak "$floor" NEW.SEG OLD.SEG out.txt)")
program_peak=$(figure peak_kb "$("$measure" peak "$program" NEW.SEG OLD.SEG out.txt)")
peer_peak=$(figure peak_kb "$("$measure" peak "$peer" NEW.SEG OLD.SEG out.txt)")

floor_us=$(figure median_us.0 "$timing")
program_us=$(figure median_us.1 "$timing")
peer_us=$(figure median_us.2 "$timing")
program_floor=$(figure ratio.1.0 "$timing")
peer_program=$(figure ratio.2.1 "$timing")
peer_floor=$(figure ratio.2.0 "$timing")

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v + 0 <= t + 0) ? "met" : "NOT met" }'; }

row() { printf '%-40s%10s%13s%11s\n' "$@"; }
echo
echo "Notice run: <program> NEW.SEG OLD.SEG out.txt in $work (tmpfs),"
echo "standard output and input on /dev/null; $(nproc) CPUs, Linux $(uname -r)."
echo
row "" "floor (C)" "VORLANT.LNX" "peer (sh)"
row "wall time, median of $rounds runs (us)" "$floor_us" "$program_us" "$peer_us"
row "system calls (strace -f -c)" "$floor_calls" "$program_calls" "$peer_calls"
row "instructions (callgrind, env -i)" "$floor_ir" "$program_ir" "-"
row "peak resident set (VmHWM, KB)" "$floor_peak" "$program_peak" "$peer_peak"
row "binary size (bytes)" "$(stat -c %s "$floor")" "$(stat -c %s "$program")" "$(stat -c %s "$peer")"

cat <<REPORT
(peer: system calls of the shell and its two date processes; peak and size
of the shell script's own process and file.)

Wall-time ratios, median over $rounds alternating rounds (floor, program,
peer, floor, ...) of the ratio within a round:
  VORLANT.LNX / floor   $program_floor
  peer / VORLANT.LNX    $peer_program   (the program is ${peer_program}x as fast as the peer)
  peer / floor          $peer_floor

Instructions of VORLANT.LNX inside main (callgrind --toggle-collect=main,
symbol twin): $program_main_ir; the rest is the static C library's start-up.

Heap allocations of VORLANT.LNX (calls to malloc, calloc, realloc, ...,
counted by callgrind on the symbol twin):
  whole process: $allocs_all (the static C library's start-up, before main)
  during the run, main to exit: $allocs_main
  control (a static program calling puts in main): $control_main, so the count sees them

Targets for VORLANT.LNX:
  wall time / floor <= 1.10          $program_floor   $(verdict "$program_floor" 1.10)
  system calls <= 42                 $program_calls   $(verdict "$program_calls" 42)
  instructions <= 80000 (env -i)     $program_ir   $(verdict "$program_ir" 80000)
  heap allocations in the run = 0    $allocs_main   $(verdict "$allocs_main" 0)
  peak resident set <= 1024 KB       $program_peak   $(verdict "$program_peak" 1024)
REPORT
