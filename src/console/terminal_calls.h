// The system calls the terminal's rules make, behind one table, as the
// files' and the environment's are behind theirs (System, base/platform.h):
// the real ones are in terminal_posix.cc, the one file of this directory
// that calls the system; tests put a fake terminal in their place, so that
// every rule above (the console's decision, the settings, the turn, the
// answer and its wait, raw mode's guard and its handlers) can be tried as a
// table of cases without a terminal.
//
// Every entry is safe in a signal handler where its comment says so: the
// handlers (signal_handlers.cc) use only those. Calls that fail return -errno
// (or false); none sets a global the rules read.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <termios.h>

#include "base/platform.h"
#include "console/terminal_systems.h"

struct TerminalCalls {
  // The settings: tcgetattr and tcsetattr (TCSANOW), each made again while
  // a signal interrupts it; 0, or -errno. The record read is zeroed first,
  // so that two reads of the same settings compare equal whatever the C
  // library fills in. Safe in a handler.
  int (*getSettings)(int descriptor, struct termios* settings);
  int (*setSettings)(int descriptor, const struct termios* settings);

  // tcgetpgrp: the terminal's foreground process group, or -errno (ENOTTY
  // when the terminal is not the process's controlling terminal); and
  // getpgrp, the process's own group. Safe in a handler.
  int (*foregroundGroup)(int descriptor);
  int (*ownGroup)();

  // sigaction, sigprocmask (its failures, which only a wrong argument
  // gives, are not reported), whether `signal` is pending (sigpending),
  // and kill(getpid(), signal). Safe in a handler.
  int (*setAction)(int signal, const struct sigaction* action, struct sigaction* previous);
  void (*setMask)(int how, const sigset_t* signals, sigset_t* previous);
  bool (*isPending)(int signal);
  void (*signalSelf)(int signal);

  // The answer's timer, the run's own (timer_create on the monotonic clock,
  // made at its first use): SIGALRM at `at` on the clock below and every
  // `interval` milliseconds after it, each signal coming with the code
  // SI_TIMER and the value kAnswerTimerValue; `at` 0 stops it. 0, or
  // -errno. And the monotonic clock in milliseconds (clock_gettime). Safe
  // in a handler.
  int (*setTimer)(int64_t at, int interval);
  int64_t (*now)();

  // The question: one write (SysWrite): the count, or -errno.
  long (*write)(int descriptor, const void* bytes, size_t count);

  // For the answer: one select for readability within `milliseconds` (1,
  // 0 when the time ran out, or -errno); one read, not made again on EINTR
  // (the timer's tick must end it): the count, or -errno; the terminal of
  // `descriptor` opened again by its name (ttyname_r), for reading, without
  // waiting: a descriptor, or -errno; whether a descriptor stays free beside
  // `descriptor` (F_DUPFD above it); close.
  int (*waitReadable)(int descriptor, int milliseconds);
  long (*readOnce)(int descriptor, void* bytes, size_t count);
  int (*openByName)(int descriptor);
  bool (*roomBeside)(int descriptor);
  void (*close)(int descriptor);

  // For the turn: one try at a write lock on the whole terminal file
  // (fcntl F_SETLK): taken, held by another process (or interrupted), or
  // refused by the system; and a pause (SysSleep: the milliseconds it took,
  // a stop included).
  LockResult (*tryLock)(int descriptor);
  int (*sleep)(int milliseconds);

  // Questions: the terminal question (tcgetattr, SysAskTerminal); the
  // window's size (TIOCGWINSZ), false when it can't be had; whether `a`
  // and `b` are the same terminal (the same character device, or both the
  // controlling terminal, one opened as /dev/tty); whether `descriptor` is
  // open for reading too (F_GETFL); whether input waits on `descriptor`
  // (SysInputWaiting).
  TerminalAnswer (*askTerminal)(int descriptor);
  bool (*windowSize)(int descriptor, int* columns, int* rows);
  bool (*sameTerminal)(int a, int b);
  bool (*openForReadingToo)(int descriptor);
  bool (*inputWaiting)(int descriptor);
};

// What the answer's timer gives its signal, so that its handler knows it
// from a SIGALRM sent from elsewhere.
constexpr int kAnswerTimerValue = 0x5e97;

// The calls the rules make; the system's own unless a test put a fake in.
extern TerminalCalls Terminal;
extern const TerminalCalls kSystemTerminalCalls;

// The tables of terminal_systems.h that the programs run with: this
// system's (terminal_posix.cc chooses them).
extern const RawModeFlags kSystemRawModeFlags;
extern const SystemSignals kSystemSignals;
