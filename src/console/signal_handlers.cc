// The handlers' room: the four handlers and every function they reach but
// the system calls behind the table of terminal calls (terminal_posix.cc)
// and the settings arithmetic of terminal_settings.h, which makes no call.
// Between them the handlers make only these calls, each on POSIX's list of
// async-signal-safe functions:
//   tcgetattr, memset, tcsetattr         the settings (.getSettings zeroes its record first; .setSettings)
//   tcgetpgrp, getpgrp                   the foreground (.foregroundGroup, .ownGroup)
//   sigaction, sigprocmask, sigpending   signal actions and the mask (.setAction, .setMask, .isPending)
//   getpid, kill                         a signal to the run itself (.signalSelf)
//   sigemptyset, sigaddset, sigismember  signal sets
// and each keeps errno as it found it. No handler runs inside another: each
// runs with every signal blocked, and the one signal a handler unblocks (a
// stop signal, to take its default action) is blocked again as soon as the
// run goes on, before anything else changes.
//
// What the handlers read:
//   - Guard.changed, Guard.handedBack, Hold.awaited, Hold.heldEnd,
//     Hold.heldStop, Hold.foreignAlarm: volatile sig_atomic_t, as the main
//     flow reads or sets them while signals come;
//   - Guard.descriptor, .found, .raw and .stopAction: changed only while
//     every signal is blocked, by the main flow (which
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

// Takes `found` as the settings to put back and sets raw mode over them,
// unless they are raw already (then nothing is to be put back). False when
// the settings can't be changed.
bool SetRawModeOver(const struct termios& found) {
  Guard.found = found;
  Guard.raw = RawAttributes(found, kSystemRawModeFlags);
  if (SameAttributes(Guard.raw, Guard.found)) {
    Guard.changed = 0;
    return true;
  }
  if (Terminal.setSettings(Guard.descriptor, &Guard.raw) != 0) return false;
  Guard.changed = 1;
  return true;
}

// After every continue, whatever stopped the run (a stop signal it caught,
// or SIGSTOP, which it can't): in the background it lets go of the
// terminal, putting back by the put-back rule first; in the foreground it
// sets raw mode again. After a stop that put back, over the settings it
// finds; after one that put nothing back (SIGSTOP), it keeps its own raw
// ones where nobody touched them, and takes in what another program
// changed meanwhile (WithChangesMadeMeanwhile).
void LookAfterContinue() {
  if (Guard.handedBack) return;
  if (!InTerminalForeground(Guard.descriptor)) {
    PutBack();
    Guard.handedBack = 1;
    return;
  }
  struct termios now;
  if (Terminal.getSettings(Guard.descriptor, &now) != 0) return;
  if (!Guard.changed) {
    SetRawModeOver(now);
  } else if (!StillTheRunsRaw(now, Guard.raw)) {
    SetRawModeOver(WithChangesMadeMeanwhile(Guard.found, Guard.raw, now));
  }
}

// Puts back, stops, and at the continue looks where the run is. A stop
// the system discards (an orphaned process group) brings no SIGCONT, so
// the continue is looked after here too.
void TakeStop(int signal) {
  PutBack();
  StopUnlessContinued(signal);
  Terminal.setAction(signal, &Guard.stopAction, nullptr);
  LookAfterContinue();
}

// Faults of the run's own code can't wait: blocked or returned from, the
// same instruction would fault again, and the system would end the run
// without its handler.
bool RaisedByTheRunsOwnCode(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP;
}

}  // namespace

void BlockEverySignal(sigset_t* previous) {
  sigset_t all;
  sigfillset(&all);
  Terminal.setMask(SIG_BLOCK, &all, previous);
}

void MaskOne(int how, int signal, sigset_t* previous) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  Terminal.setMask(how, &one, previous);
}

bool InTerminalForeground(int descriptor) {
  const int group = Terminal.foregroundGroup(descriptor);
  return group >= 0 && group == Terminal.ownGroup();
}

bool SetRawMode() {
  struct termios found;
  return Terminal.getSettings(Guard.descriptor, &found) == 0 && SetRawModeOver(found);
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

void PutBackAndStop(int signal) {
  if (Hold.awaited) {
    if (Hold.heldStop == 0) Hold.heldStop = signal;
    return;
  }
  const int savedErrno = errno;
  TakeStop(signal);
  errno = savedErrno;
}

// A continue discards a held stop, as the system discards a pending one: a
// shell that saw the rest of the job stop may say `bg` before this process
// has taken its stop, which must not stop it for good then.
void Continued(int /*signal*/) {
  const int savedErrno = errno;
  Hold.heldStop = 0;
  LookAfterContinue();
  errno = savedErrno;
}

// The answer timer's SIGALRM says so itself: SI_TIMER with the timer's
// value. Any other came from elsewhere, whenever it came: sent by a process
// (kill: SI_USER), by a tracer or the kernel (SI_KERNEL: a caller's alarm,
// which an exec keeps), queued (SI_QUEUE).
void AnswerTimerTick(int /*signal*/, siginfo_t* info, void* /*context*/) {
  if (info == nullptr || info->si_code != SI_TIMER || info->si_value.sival_int != kAnswerTimerValue)
    Hold.foreignAlarm = 1;
}

void TakeHeldSignals() {
  sigset_t mask;
  BlockEverySignal(&mask);
  Hold.awaited = 0;
  const int end = static_cast<int>(Hold.heldEnd);
  const int stop = static_cast<int>(Hold.heldStop);
  Hold.heldEnd = 0;
  Hold.heldStop = 0;
  if (end != 0) {
    PutBack();
    TakeWithDefaultAction(end);
  } else if (stop != 0) {
    TakeStop(stop);
  }
  Terminal.setMask(SIG_SETMASK, &mask, nullptr);
}
