// Raw mode's guard: it sets the handlers' state up and installs them
// (signal_handlers.h), and takes them away at the end. It changes the
// handlers' state only with every signal blocked.
#include "console/raw_mode.h"

#include <signal.h>
#include <string.h>

#include "console/ending_signals.h"
#include "console/signal_handlers.h"
#include "console/terminal_calls.h"

namespace {

// Room for every signal a process can catch on either system.
constexpr int kMostHandled = 128;

const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the guard alone keeps (main flow only).
struct GuardKeeping {
  bool entered;                     // the handlers are in place: LeaveRawMode has work
  sigset_t callerMask;              // the signal mask the run started with
  struct sigaction continueAction;  // SIGCONT's action before the run's
  int handled[kMostHandled];        // signals that have a handler now
  int handledCount;
};

GuardKeeping Keeping;

// One handler at a time, and none while the main flow changes the guard.
struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  return action;
}

// Gives `signal` the handler unless it was ignored, which it stays. A
// signal the C library keeps for itself is refused and left as it is.
// Every handled signal had its default action before: a process starts
// with no handler of its own.
void Handle(int signal, const struct sigaction& action) {
  if (Keeping.handledCount == kMostHandled) return;
  struct sigaction previous;
  if (Terminal.setAction(signal, &action, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) {
    Terminal.setAction(signal, &previous, nullptr);
    return;
  }
  Keeping.handled[Keeping.handledCount++] = signal;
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
  Terminal.setAction(SIGCONT, &continued, &Keeping.continueAction);
}

void RestoreActions() {
  for (int i = 0; i < Keeping.handledCount; ++i)
    Terminal.setAction(Keeping.handled[i], &kDefaultAction, nullptr);
  Keeping.handledCount = 0;
  Terminal.setAction(SIGCONT, &Keeping.continueAction, nullptr);
}

}  // namespace

bool TerminalHandedBack() { return Guard.handedBack != 0; }

RawModeResult EnterRawMode(int descriptor) {
  sigset_t callerMask;
  BlockEverySignal(&callerMask);
  Guard.descriptor = descriptor;
  Guard.changed = 0;
  Guard.handedBack = 0;
  Guard.stopAction = ActionOf(PutBackAndStop);
  Hold.awaited = 0;
  Hold.heldEnd = 0;
  Hold.heldStop = 0;
  Keeping.callerMask = callerMask;
  Keeping.handledCount = 0;
  HandleEverySignal();
  RawModeResult result = kRawModeSet;
  if (!InTerminalForeground(descriptor)) {
    Guard.handedBack = 1;
    result = kRawModeInBackground;
  } else if (!SetRawMode()) {
    result = kRawModeRefused;
  }
  Keeping.entered = result == kRawModeSet;
  if (!Keeping.entered) RestoreActions();
  // The continue is seen whatever the caller blocked.
  sigset_t whileRaw = callerMask;
  if (Keeping.entered) sigdelset(&whileRaw, SIGCONT);
  Terminal.setMask(SIG_SETMASK, &whileRaw, nullptr);
  return result;
}

void LeaveRawMode() {
  if (!Keeping.entered) return;
  Keeping.entered = false;
  BlockEverySignal(nullptr);
  PutBack();
  RestoreActions();
  // A signal that came meanwhile now takes its former action.
  Terminal.setMask(SIG_SETMASK, &Keeping.callerMask, nullptr);
}
