#!/usr/bin/env bash
# The README's commands, run as a newcomer runs them, do what the README
# says: the quick start's command ends with the text the README shows after
# it, the install commands (staged with DESTDIR, as the README allows)
# install the files it lists, and the package command makes the package it
# names. Its test command is CI's `tests` section itself (.ci/run reads it
# from the README). Run as root on a machine with the quick start's
# packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# The README's indented command line that starts with `start`.
command_line() {
  local line
  line=$(grep -m1 "^    $1" README.md) || { echo "README: no command starting with '$1'" >&2; exit 1; }
  echo "${line#    }"
}

# The indented block right after the README's line that holds `marker`,
# without its indent.
shown_after() {
  awk -v marker="$1" '
    found && /^    / { print substr($0, 5); started = 1; next }
    found && /^$/ { if (started) print ""; next }
    found && started { exit }
    index($0, marker) { found = 1 }' README.md | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}

expected=$(shown_after "as \`cat\` shows it:")
[ -n "$expected" ] || { echo "README: no text shown after the quick start" >&2; exit 1; }
got=$(eval "$(command_line 'touch -d')" </dev/null)
lines=$(wc -l <<<"$expected")
tail=$(tail -n "$lines" <<<"$got")
if [ "$tail" != "$expected" ]; then
  echo "README: the quick start ends with" >&2
  echo "$tail" >&2
  echo "where the README shows" >&2
  echo "$expected" >&2
  exit 1
fi

# The manual page as the README says to read it from the build.
page=$(command_line 'man -l')
MANPAGER=cat MANWIDTH=80 eval "$page" 2>&1 | grep -q "^NAME" ||
  { echo "README: '$page' shows no manual page" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
while read -r line; do
  DESTDIR=$stage eval "$line" >/dev/null
done < <(awk '/^## Install/ { on = 1; next } on && /^## / { exit } on && /^    cmake/ { print substr($0, 5) }' README.md)
installed=(bin/VORLANT.LNX bin/VORLANT.BSD bin/TASMIREL.LNX bin/TASMIREL.BSD
  share/man/man1/VORLANT.LNX.1.gz share/man/man1/VORLANT.BSD.1.gz share/man/man1/TASMIREL.LNX.1.gz
  share/man/man1/TASMIREL.BSD.1.gz share/doc/segment-notices/copyright share/doc/segment-notices/changelog.gz
  share/lintian/overrides/segment-notices)
for file in "${installed[@]}"; do
  [ -f "$stage/usr/local/$file" ] || { echo "README: the install made no $file" >&2; exit 1; }
  grep -q "${file##*/}\|$(dirname "$file")" README.md || { echo "README: $file is installed but not listed" >&2; exit 1; }
done
extra=$(cd "$stage/usr/local" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${installed[@]}" | sort))
[ -z "$extra" ] || { echo "README: the install made files it doesn't list: $extra" >&2; exit 1; }

package=$(command_line 'cd build/release && cpack')
name=${package##*# }
rm -f "build/release/$name"
(eval "${package%%#*}") >/dev/null
[ -f "build/release/$name" ] || { echo "README: '$package' made no $name" >&2; exit 1; }
echo "README: the quick start, the install and the package commands do what it says"
