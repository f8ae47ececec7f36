// The terminal's settings as this run sees them: the raw settings it makes
// of the ones it found, what its raw mode changed, and the put-back rule.
// Arithmetic on records alone: these functions make no call and touch
// nothing but their arguments, so the signal handlers (signal_handlers.cc) use
// them as freely as the main flow does.
//
// A run puts back only what it changed: every flag bit and control
// character in which its raw settings differ from the found ones takes its
// found value again, and the rest stays as it is then, whoever set it. So
// runs that share one terminal, started and ended in any order, leave it as
// the first of them found it.
#pragma once

#include <stddef.h>
#include <termios.h>

#include "console/terminal_systems.h"

// True when `a` and `b` hold the same flags and control characters.
inline bool SameAttributes(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
    return false;
  for (size_t i = 0; i < sizeof a.c_cc; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) return false;
  }
  return true;
}

// The raw settings for a terminal found in `found`, by a system's raw
// flags `flags` (terminal_systems.h), in that system's numbers: no echo, no
// line editing, no input translation, no output processing, 8-bit
// characters, a read returns each byte; the signal characters stay on or
// off as found, so that Ctrl-C, Ctrl-\ and Ctrl-Z work during a run where
// they worked before it.
inline struct termios RawAttributes(const struct termios& found, const RawModeFlags& flags) {
  struct termios raw = found;
  raw.c_iflag = (found.c_iflag & ~flags.inputCleared) | flags.inputSet;
  raw.c_oflag = found.c_oflag & ~flags.outputCleared;
  raw.c_lflag = found.c_lflag & (~flags.localCleared | flags.signalKeys);
  raw.c_cflag = (found.c_cflag & ~flags.controlCleared) | flags.controlSet;
  raw.c_cc[flags.minimumPlace] = 1;
  raw.c_cc[flags.timePlace] = 0;
  return raw;
}

// `base` with every flag bit and control character in which `over`
// differs from `raw` taken from `over`; the rest of the record is `rest`'s.
inline tcflag_t TakeWhereNotRaw(tcflag_t base, tcflag_t over, tcflag_t raw) {
  const tcflag_t differs = over ^ raw;
  return (base & ~differs) | (over & differs);
}

inline struct termios TakeWhereNotRaw(const struct termios& base, const struct termios& over,
                                      const struct termios& raw, const struct termios& rest) {
  struct termios taken = rest;
  taken.c_iflag = TakeWhereNotRaw(base.c_iflag, over.c_iflag, raw.c_iflag);
  taken.c_oflag = TakeWhereNotRaw(base.c_oflag, over.c_oflag, raw.c_oflag);
  taken.c_cflag = TakeWhereNotRaw(base.c_cflag, over.c_cflag, raw.c_cflag);
  taken.c_lflag = TakeWhereNotRaw(base.c_lflag, over.c_lflag, raw.c_lflag);
  for (size_t i = 0; i < sizeof taken.c_cc; ++i) {
    taken.c_cc[i] = over.c_cc[i] != raw.c_cc[i] ? over.c_cc[i] : base.c_cc[i];
  }
  return taken;
}

// The settings that putting back turns `now` into, for a run that found
// `found` and set `raw`: every flag bit and control character in which
// `found` and `raw` differ takes its found value; the rest stays as in
// `now`.
inline struct termios PutBackAttributes(const struct termios& now, const struct termios& found,
                                        const struct termios& raw) {
  return TakeWhereNotRaw(now, found, raw, now);
}

// What the run puts back after a stop that put nothing back (SIGSTOP),
// when it finds `now` at the continue: the settings `found` before its raw
// mode `raw`, but every flag bit and control character that no longer holds
// its raw value as it is in `now`: another program set it meanwhile. So a
// change in something raw mode leaves alone stays, and what raw mode
// changed and nobody touched is put back as found; settings set whole (a
// shell's own, which differ from the raw ones in everything raw mode
// changed) are taken as they are.
inline struct termios WithChangesMadeMeanwhile(const struct termios& found, const struct termios& raw,
                                               const struct termios& now) {
  return TakeWhereNotRaw(found, now, raw, now);
}

// True when the terminal holds `now`, the very raw settings `raw` the run
// set: nobody has changed them since. Such settings are never taken for the
// ones to put back (after SIGSTOP, which puts nothing back, the run finds
// its own raw ones).
inline bool StillTheRunsRaw(const struct termios& now, const struct termios& raw) {
  return SameAttributes(now, raw);
}

// The put-back rule: in the foreground of its terminal the run puts back
// what it changed; from behind another foreground only while the settings
// are still its own raw ones. Otherwise whoever took the terminal (a shell
// that took it back when the job stopped, say) has set its own, which stay.
inline bool MayPutBack(bool inForeground, const struct termios& now, const struct termios& raw) {
  return inForeground || StillTheRunsRaw(now, raw);
}
