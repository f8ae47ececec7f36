// The signal handlers of raw mode, the state they read, and everything
// they reach: raw mode's guard (raw_mode.h) installs them and sets their
// state up; the answer's wait (terminal_answer.h) holds ending signals
// through `Hold` and takes what it held with TakeHeldSignals.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <termios.h>

// What the handlers know of the run's raw mode. Set by the guard while
// every signal is blocked; `changed` and `handedBack` change in handlers
// too.
struct RawModeGuard {
  int descriptor;                    // the terminal
  struct termios found;              // what the run puts back
  struct termios raw;                // what it set
  volatile sig_atomic_t changed;     // raw mode is set and differs from found
  volatile sig_atomic_t handedBack;  // the terminal is no longer the run's
  struct sigaction stopAction;       // PutBackAndStop, put in place again after a stop
};
extern RawModeGuard Guard;

// While the terminal's answer to the run's question may be on its way, an
// ending signal and a stop signal are held (the first of each) until the
// answer is in or the wait is over: ended or stopped at once, the run would
// leave the answer in the terminal's input, for the shell to read as typed.
struct AnswerHold {
  volatile sig_atomic_t awaited;       // the answer may be on its way
  volatile sig_atomic_t heldEnd;       // the first ending signal that came meanwhile, or 0
  volatile sig_atomic_t heldStop;      // the first stop signal, or 0; a continue cancels it
  volatile sig_atomic_t foreignAlarm;  // a SIGALRM came that isn't the answer timer's
};
extern AnswerHold Hold;

// All zero: SIG_DFL (0 on every system), no flags, nothing blocked.
const struct sigaction kDefaultAction = {};

// The handlers. Each is installed with every signal blocked while it runs.
// An ending signal: puts back, then ends the process by the same signal
// (held while the answer is awaited, unless it is a fault of the run's own
// code). A stop signal: puts back, stops (unless a continue came while it
// put back), and at the continue looks where the run is (held while the
// answer is awaited). SIGCONT: cancels a held stop and looks where the run
// is. SIGALRM while the answer is read under the timer: notes a SIGALRM
// that isn't the timer's (installed with SA_SIGINFO).
void PutBackAndEnd(int signal);
void PutBackAndStop(int signal);
void Continued(int signal);
void AnswerTimerTick(int signal, siginfo_t* info, void* context);

// The signal mask, through the table of terminal calls: every signal
// blocked, or one signal blocked or unblocked (SIG_BLOCK, SIG_UNBLOCK);
// the mask before goes to `previous` unless it is null. Safe in a handler.
void BlockEverySignal(sigset_t* previous);
void MaskOne(int how, int signal, sigset_t* previous = nullptr);

// True when the run is in the foreground of the terminal `descriptor`: the
// terminal is the run's controlling terminal and the run's process group is
// its foreground group.
bool InTerminalForeground(int descriptor);

// Takes the settings found now as the ones to put back and sets raw mode
// over them, unless they are raw already. False when the settings can't be
// read or changed. Called with every signal blocked.
bool SetRawMode();

// Puts back what raw mode changed, where the put-back rule lets it; nothing
// when nothing changed or the terminal was handed back. Called with every
// signal blocked.
void PutBack();

// The answer is in or its wait is over: the first ending signal held
// meanwhile ends the run, the settings put back first; else a stop held
// meanwhile is taken as it would have been (put back, the stop, raw mode
// again at a continue in the foreground). Blocks every signal while it
// looks; the caller's mask is back when it returns.
void TakeHeldSignals();
