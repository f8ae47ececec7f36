#!/bin/sh
# The shell-script peer for the benchmark: the same VORLANT notice made with
# `date -r`, one date process per segment file. Local time comes from the
# zone that /etc/timezone names, like the program; seconds in two-second steps.
#
#   peer.sh <new_segment_file> <old_segment_file> <outfile>
# Its own PATH, so that the shell looks for date the same way wherever it
# runs: its system calls count the look.
PATH=/usr/bin:/bin
zone=
read -r zone </etc/timezone || true
[ -n "$zone" ] && TZ="${TZDIR:-/usr/share/zoneinfo}/$zone" && export TZ

stamp() {
  s=$(date -r "$1" '+%d-%b-%y %H:%M:%S') || exit 2
  sec=${s##*:}
  sec=${sec#0}
  sec=$((sec / 2 * 2))
  [ "$sec" -lt 10 ] && sec=0$sec
  stamp="${s%:*}:$sec"
}

stamp "$1"
line="Bad segment file \"${1##*\\}\" dated $stamp wasn't accepted"
case $2 in
  %o | %O) notice="$line" ;;
  *)
    stamp "$2"
    notice="$line,
old segment file \"${2##*\\}\" dated $stamp was accepted" ;;
esac
printf '%s\n' "$notice" >"$3" || exit 5
printf 'VORLANT/LNX     An example utility for QUIRDO v0.11.beta\nPoint-segment notice writer; free to use, copy and share.\n\n%s\n' "$notice"
