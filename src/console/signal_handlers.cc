// The handlers' room: the four handlers and every function they reach but
// the system calls behind the table of terminal calls (terminal_posix.cc,
// the clock in platform_posix.cc) and the settings arithmetic of
// terminal_settings.h, which makes no call. Between them the handlers make
// only these calls, each on POSIX's list of async-signal-safe functions:
//   tcgetattr, memset, tcsetattr         the settings (Terminal.getSettings zeroes its record first,
//   .setSettings) tcgetpgrp, getpgrp                   the foreground (.foregroundGroup, .ownGroup)
//   sigaction, sigprocmask, sigpending   signal actions and the mask (.setAction, .setMask, .isPending)
//   getpid, kill                         a signal to the run itself (.signalSelf)
//   clock_gettime                        the clock (.now)
//   sigemptyset, sigaddset, sigismember  signal sets
// and each keeps errno as it found it. No handler runs inside another: each
// runs with every signal blocked, and the one signal a handler unblocks (a
// stop signal, to take its default action) is blocked again as soon as the
// run goes on, before anything else changes.
//
// What the handlers read:
//   - Guard.changed, Guard.handedBack, Hold.awaited, Hold.heldEnd,
//     Hold.foreignAlarm: volatile sig_atomic_t, as the main flow reads or
//     sets them while signals come;
//   - Guard.descriptor, .found, .raw, .stopAction and Hold.deadline:
//     changed only while every signal is blocked, by the main flow (which
//     blocks them all first: raw_mode.cc, terminal_answer.cc and
//     TakeHeldSignals) or by a handler (which runs with all of them
//     blocked).
#include "console/signal_handlers.h"

#include <errno.h>

#include "console/terminal_calls.h"
#include "console/terminal_settings.h"

RawModeGuard Guard;
AnswerHold Hold;

namespace {

// Tries at each settings call of a put-back, beyond the calls' own tries
// again on EINTR.
constexpr int kPutBackTries = 4;

// Changes the signal mask by one signal (SIG_BLOCK, SIG_UNBLOCK).
void MaskOne(int how, int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  Terminal.setMask(how, &one, nullptr);
}

// Takes the signal again with its default action, which ends the process.
// The signal is sent while it is still blocked, and comes at the unblock.
void TakeWithDefaultAction(int signal) {
  Terminal.setAction(signal, &kDefaultAction, nullptr);
  Terminal.signalSelf(signal);
  MaskOne(SIG_UNBLOCK, signal);
}

// True when a continue came after the stop signal the handler is taking:
// SIGCONT is blocked in every handler, so it waits there. A stop signal
// discards a SIGCONT pending from before it, and SIGCONT discards pending
// stop signals (Linux: signal.c, prepare_signal; FreeBSD: kern_sig.c,
// tdsendsignal), so a SIGCONT pending now came later. Stopping then would
// wait for a continue that was given already: a shell that saw the rest of
// the job stop may have said `bg` while this process was putting back.
bool ContinuedMeanwhile() { return Terminal.isPending(SIGCONT); }

// The stop signal's own action, unless a continue came first. The stop is
// sent while the signal is still blocked, so that it waits: a continue that
// comes from then on discards it. Only one that comes between the look and
// the sending is still too early. Once the run goes on, the signal is
// blocked again before anything else: a second stop that comes while the
// handler sets raw mode again waits until the handler is done, and then
// puts back as the first did.
void StopUnlessContinued(int signal) {
  Terminal.setAction(signal, &kDefaultAction, nullptr);
  if (ContinuedMeanwhile()) return;
  Terminal.signalSelf(signal);
  MaskOne(SIG_UNBLOCK, signal);  // the run stops here, and goes on at the continue
  MaskOne(SIG_BLOCK, signal);
}

// The settings now in force, read again a few times where the reading
// fails: a failure may pass, and a terminal left raw stays raw.
bool ReadSettingsNow(struct termios* now) {
  for (int i = 0; i < kPutBackTries; ++i) {
    if (Terminal.getSettings(Guard.descriptor, now) == 0) return true;
  }
  return false;
}

bool WriteSettings(const struct termios& settings) {
  for (int i = 0; i < kPutBackTries; ++i) {
    if (Terminal.setSettings(Guard.descriptor, &settings) == 0) return true;
  }
  return false;
}

// True when the terminal still holds the raw settings the run set.
bool StillRaw() {
  struct termios now;
  return Terminal.getSettings(Guard.descriptor, &now) == 0 && StillTheRunsRaw(now, Guard.raw);
}

// After every continue, whatever stopped the run (a stop signal it caught,
// or SIGSTOP, which it can't): in the background it lets go of the
// terminal, putting back by the put-back rule first; in the foreground it
// sets raw mode again, over the settings it finds, unless they are still
// its own raw ones (after SIGSTOP nothing was put back).
void LookAfterContinue() {
  if (Guard.handedBack) return;
  if (!InTerminalForeground(Guard.descriptor)) {
    PutBack();
    Guard.handedBack = 1;
    return;
  }
  if (Guard.changed && StillRaw()) return;
  SetRawMode();
}

// Faults of the run's own code can't wait: blocked or returned from, the
// same instruction would fault again, and the system would end the run
// without its handler.
bool RaisedByTheRunsOwnCode(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP;
}

}  // namespace

bool InTerminalForeground(int descriptor) {
  const int group = Terminal.foregroundGroup(descriptor);
  return group >= 0 && group == Terminal.ownGroup();
}

bool SetRawMode() {
  struct termios found;
  if (Terminal.getSettings(Guard.descriptor, &found) != 0) return false;
  Guard.found = found;
  Guard.raw = RawAttributes(found, kSystemRawModeFlags);
  if (SameAttributes(Guard.raw, Guard.found)) return true;
  if (Terminal.setSettings(Guard.descriptor, &Guard.raw) != 0) return false;
  Guard.changed = 1;
  return true;
}

// Read against the settings as they are now. Where those can't be read,
// the found ones are written whole, in the foreground only: from behind
// another foreground, settings that can't be read are not known to be the
// run's own. A put-back that can't be made is left for the next end to try
// again.
void PutBack() {
  if (!Guard.changed || Guard.handedBack) return;
  const bool foreground = InTerminalForeground(Guard.descriptor);
  struct termios now;
  struct termios back = Guard.found;
  if (ReadSettingsNow(&now)) {
    if (!MayPutBack(foreground, now, Guard.raw)) return;
    back = PutBackAttributes(now, Guard.found, Guard.raw);
    if (SameAttributes(back, now)) {
      Guard.changed = 0;
      return;
    }
  } else if (!foreground) {
    return;
  }
  if (WriteSettings(back)) Guard.changed = 0;
}

void PutBackAndEnd(int signal) {
  if (Hold.awaited && !RaisedByTheRunsOwnCode(signal)) {
    if (Hold.heldEnd == 0) Hold.heldEnd = signal;
    return;
  }
  const int savedErrno = errno;
  PutBack();
  TakeWithDefaultAction(signal);
  errno = savedErrno;
}

// Looks after the continue itself too: a stop the system discards (an
// orphaned process group) brings no SIGCONT.
void PutBackAndStop(int signal) {
  const int savedErrno = errno;
  PutBack();
  StopUnlessContinued(signal);
  Terminal.setAction(signal, &Guard.stopAction, nullptr);
  LookAfterContinue();
  errno = savedErrno;
}

void Continued(int /*signal*/) {
  const int savedErrno = errno;
  LookAfterContinue();
  errno = savedErrno;
}

// The timer's own ticks come from the end of the wait on, so a SIGALRM
// that comes before the deadline was sent from elsewhere.
void AnswerTimerTick(int /*signal*/) {
  const int savedErrno = errno;
  if (Terminal.now() < Hold.deadline) Hold.foreignAlarm = 1;
  errno = savedErrno;
}

void TakeHeldSignals() {
  sigset_t all, mask;
  sigfillset(&all);
  Terminal.setMask(SIG_BLOCK, &all, &mask);
  Hold.awaited = 0;
  const int signal = static_cast<int>(Hold.heldEnd);
  Hold.heldEnd = 0;
  if (signal != 0) {
    PutBack();
    TakeWithDefaultAction(signal);
  }
  Terminal.setMask(SIG_SETMASK, &mask, nullptr);
}
