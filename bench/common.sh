# Shared by bench/run.sh and bench/flags.sh (sourced, not run): the working
# directory of the runs, the timing of one run of each program, and the
# instruction count of a run. Every run is `<program> NEW.SEG OLD.SEG out.txt`.

# Makes a fresh directory on tmpfs holding the sample segment files, removed
# at exit, and goes there; its path is in $work. The segment files get the
# times the README's quick start gives them, and the programs are run as
# build/... and bench/... through links to the tree's, so that a run's
# instructions are the same in any clone at any time: they count the
# program's name (the C library's start looks for its last '/') and the
# stamps' digits.
enter_work_directory() {
  work=$(mktemp -d "/dev/shm/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  [ "$(stat -f -c %T "$work")" = tmpfs ] || { echo "bench: $work is not on tmpfs" >&2; exit 1; }
  cp "$root/samples/NEW.SEG" "$root/samples/OLD.SEG" "$work"/
  touch -d '2024-03-05 07:08:08' "$work/NEW.SEG"
  touch -d '2024-01-20 18:30:00' "$work/OLD.SEG"
  ln -s "$root/build" "$root/bench" "$work"/
  cd "$work"
}

# The measuring tool's timing of `rounds` rounds over the programs given, in
# its key=value lines (median_us.i, ratio.i.j).
time_runs() {
  local rounds=$1 commands=() i=0
  shift
  for program in "$@"; do
    [ "$i" = 0 ] || commands+=(--)
    commands+=("$program" NEW.SEG OLD.SEG out.txt)
    i=$((i + 1))
  done
  "$root/build/bench/measure" time "$rounds" "${commands[@]}"
}

# The value of `key` in key=value lines.
figure() { sed -n "s/^$1=//p" <<<"$2"; }

# Instructions of the whole run (exec to exit) with an empty environment;
# callgrind options may come before the program.
instructions() {
  env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" NEW.SEG OLD.SEG out.txt 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}

# The commit measured (with "+changes" when the tree differs from it), and
# the kernel's version without its build string.
commit() {
  local id
  id=$(git -C "$root" rev-parse --short=12 HEAD 2>/dev/null) || { echo "unknown"; return; }
  git -C "$root" diff --quiet HEAD -- src CMakeLists.txt CMakePresets.json bench ':!bench/README.md' 2>/dev/null || id="$id+changes"
  echo "$id"
}
kernel() { uname -r | sed 's/^\([0-9]*\.[0-9]*\).*/\1/'; }
