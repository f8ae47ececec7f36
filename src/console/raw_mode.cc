// Raw mode's guard and the signal handlers: every function a handler can
// reach is in this file, but the settings arithmetic of terminal_settings.h
// (which makes no call) and the system calls behind the table
// (terminal_calls.h). The handlers are PutBackAndEnd, PutBackAndStop,
// Continued and AnswerTimerTick; between them they make only these calls,
// each async-signal-safe:
//   tcgetattr, tcsetattr                 the settings (Terminal.getSettings, .setSettings)
//   tcgetpgrp, getpgrp                   the foreground (.foregroundGroup, .ownGroup)
//   sigaction, sigprocmask, sigpending   signal actions and the mask (.setAction, .setMask, .isPending)
//   getpid, kill                         a signal to the run itself (.signalSelf)
//   clock_gettime                        the clock (.now)
//   sigemptyset, sigaddset, sigismember  signal sets
// and read and write errno. Every action they install was built beforehand,
// while every signal was blocked.
//
// What the handlers read:
//   - `changed`, `handedBack`, ForeignAlarm, AnswerAwaited, HeldEnd:
//     volatile sig_atomic_t, as the main flow reads or sets them while
//     signals come;
//   - the rest of the guard (the descriptor, the found and the raw
//     settings, the actions, the list of handled signals, the caller's
//     mask) and AnswerDeadline: changed only while every signal is
//     blocked, by the main flow (which blocks them all first) or by a
//     handler (which runs with all of them blocked).
#include "console/raw_mode.h"

#include <errno.h>
#include <signal.h>
#include <string.h>

#include "console/ending_signals.h"
#include "console/terminal_calls.h"
#include "console/terminal_settings.h"

bool InTerminalForeground(int descriptor) {
  const int group = Terminal.foregroundGroup(descriptor);
  return group >= 0 && group == Terminal.ownGroup();
}

namespace {

// Room for every signal a process can catch on either system.
constexpr int kMostHandled = 128;

// Tries at each settings call of a put-back, beyond the calls' own tries
// again on EINTR.
constexpr int kPutBackTries = 4;

const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// All zero: SIG_DFL (0 on every system), no flags, nothing blocked. Every
// handled signal had its default action before: a process starts with no
// handler of its own.
const struct sigaction kDefaultAction = {};

struct RawModeGuard {
  bool entered;  // the handlers are in place: LeaveRawMode has work (main flow only)
  int descriptor;
  struct termios found;              // what the run puts back
  struct termios raw;                // what it set
  volatile sig_atomic_t changed;     // raw mode is set and differs from found
  volatile sig_atomic_t handedBack;  // the terminal is no longer the run's
  sigset_t callerMask;               // the signal mask the run started with
  struct sigaction continueAction;   // SIGCONT's action before the run's
  struct sigaction stopAction;       // PutBackAndStop, put in place again after a stop
  int handled[kMostHandled];         // signals that have a handler now
  int handledCount;
};

RawModeGuard Guard;

// The end of the current answer wait, for the timer's handler.
int64_t AnswerDeadline;
volatile sig_atomic_t ForeignAlarm;

// While the terminal's answer to the run's question may be on its way, an
// ending signal is held (the first one, in HeldEnd) until the answer is in
// or the wait is over: ended at once, the run would leave the answer in the
// terminal's input, for the shell to read as typed.
volatile sig_atomic_t AnswerAwaited;
volatile sig_atomic_t HeldEnd;

// Changes the signal mask by one signal (SIG_BLOCK, SIG_UNBLOCK).
void MaskOne(int how, int signal) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  Terminal.setMask(how, &one, nullptr);
}

void BlockAll(sigset_t* previous) {
  sigset_t all;
  sigfillset(&all);
  Terminal.setMask(SIG_BLOCK, &all, previous);
}

// One handler at a time, and none while the main flow changes the guard.
struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  return action;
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
// the sending is still too early.
void StopUnlessContinued(int signal) {
  Terminal.setAction(signal, &kDefaultAction, nullptr);
  if (ContinuedMeanwhile()) return;
  Terminal.signalSelf(signal);
  MaskOne(SIG_UNBLOCK, signal);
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

// Puts back what raw mode changed, read against the settings as they are
// now, where the put-back rule lets it; nothing when nothing changed or the
// terminal was handed back. Where the settings in force can't be read, the
// found ones are written whole, in the foreground only: from behind another
// foreground, settings that can't be read are not known to be the run's own.
// A put-back that can't be made is left for the next end to try again.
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

// Takes the settings found now as the ones to put back and sets raw mode
// over them, unless they are raw already. False when the settings can't be
// read or changed.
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

void PutBackAndEnd(int signal) {
  if (AnswerAwaited && !RaisedByTheRunsOwnCode(signal)) {
    if (HeldEnd == 0) HeldEnd = signal;
    return;
  }
  PutBack();
  TakeWithDefaultAction(signal);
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

// Gives `signal` the handler unless it was ignored, which it stays. A
// signal the C library keeps for itself is refused and left as it is.
void Handle(int signal, const struct sigaction& action) {
  if (Guard.handledCount == kMostHandled) return;
  struct sigaction previous;
  if (Terminal.setAction(signal, &action, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) {
    Terminal.setAction(signal, &previous, nullptr);
    return;
  }
  Guard.handled[Guard.handledCount++] = signal;
}

// SIGCONT gets its handler even where the caller ignored it, which changes
// nothing a caller can see: the process goes on either way.
void HandleEverySignal() {
  const struct sigaction end = ActionOf(PutBackAndEnd);
  for (int signal = 1; signal <= kSystemSignals.highest; ++signal) {
    if (EndsTheProcessByDefault(signal, kSystemSignals)) Handle(signal, end);
  }
  for (int signal : kStopSignals) Handle(signal, Guard.stopAction);
  const struct sigaction continued = ActionOf(Continued);
  Terminal.setAction(SIGCONT, &continued, &Guard.continueAction);
}

void RestoreActions() {
  for (int i = 0; i < Guard.handledCount; ++i) Terminal.setAction(Guard.handled[i], &kDefaultAction, nullptr);
  Guard.handledCount = 0;
  Terminal.setAction(SIGCONT, &Guard.continueAction, nullptr);
}

}  // namespace

bool TerminalHandedBack() { return Guard.handedBack != 0; }

RawModeResult EnterRawMode(int descriptor) {
  sigset_t callerMask;
  BlockAll(&callerMask);
  Guard.descriptor = descriptor;
  Guard.changed = 0;
  Guard.handedBack = 0;
  AnswerAwaited = 0;
  HeldEnd = 0;
  Guard.callerMask = callerMask;
  Guard.handledCount = 0;
  Guard.stopAction = ActionOf(PutBackAndStop);
  HandleEverySignal();
  RawModeResult result = kRawModeSet;
  if (!InTerminalForeground(descriptor)) {
    Guard.handedBack = 1;
    result = kRawModeInBackground;
  } else if (!SetRawMode()) {
    result = kRawModeRefused;
  }
  Guard.entered = result == kRawModeSet;
  if (!Guard.entered) RestoreActions();
  // The continue is seen whatever the caller blocked.
  sigset_t whileRaw = callerMask;
  if (Guard.entered) sigdelset(&whileRaw, SIGCONT);
  Terminal.setMask(SIG_SETMASK, &whileRaw, nullptr);
  return result;
}

void LeaveRawMode() {
  if (!Guard.entered) return;
  Guard.entered = false;
  BlockAll(nullptr);
  PutBack();
  RestoreActions();
  // A signal that came meanwhile now takes its former action.
  Terminal.setMask(SIG_SETMASK, &Guard.callerMask, nullptr);
}

void HoldEndsForAnswer() {
  HeldEnd = 0;
  AnswerAwaited = 1;
}

void ReleaseHeldEnd() {
  sigset_t mask;
  BlockAll(&mask);
  AnswerAwaited = 0;
  const int signal = static_cast<int>(HeldEnd);
  HeldEnd = 0;
  if (signal != 0) {
    PutBack();
    TakeWithDefaultAction(signal);
  }
  Terminal.setMask(SIG_SETMASK, &mask, nullptr);
}

void AnswerTimerTick(int /*signal*/) {
  if (Terminal.now() < AnswerDeadline) ForeignAlarm = 1;
}

void SetAnswerDeadline(int64_t deadline) {
  AnswerDeadline = deadline;
  ForeignAlarm = 0;
}

bool ForeignAlarmCame() { return ForeignAlarm != 0; }
