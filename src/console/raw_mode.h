// Raw mode's guard: the run sets raw mode on its terminal for the length of
// the run and puts back what it changed (terminal_settings.h) at every end,
// the normal one, the failure stop, a signal that ends the process, and a
// stop.
//
// While raw mode is set, every signal whose default action ends the process
// (ending_signals.h) has a handler that puts back first and then ends the
// process by the same signal (once the answer to the run's question is in,
// where one may be on its way); a signal that was ignored stays ignored. A
// stop signal puts back before the stop, and doesn't stop when a continue
// came while it put back. SIGSTOP can't be caught, but every continue can:
// a run continued in the foreground sets raw mode again, over the settings
// it finds unless they are still its own raw ones; continued in the
// background it leaves the terminal alone for the rest of the run
// (TerminalHandedBack). SIGKILL, SIGSTOP and the signals the C library
// keeps for itself can't be caught.
#pragma once

#include <stdint.h>

// True when the run is in the foreground of the terminal `descriptor`: the
// terminal is the run's controlling terminal and the run's process group is
// its foreground group.
bool InTerminalForeground(int descriptor);

// What EnterRawMode came to.
enum RawModeResult : uint8_t {
  kRawModeSet,           // raw now (set by the run, or found so)
  kRawModeRefused,       // the settings can't be read or changed: nothing changed
  kRawModeInBackground,  // the run is in the background: the terminal is handed back
};

// Sets raw mode on the terminal `descriptor`, only while the run is in its
// foreground at that moment (looked at with every signal blocked, right
// before the change), and installs the handlers that put back at every end.
RawModeResult EnterRawMode(int descriptor);

// Puts back what the run changed, unless the terminal was handed back, and
// gives the handled signals their former actions and the caller's mask.
void LeaveRawMode();

// True once the run has been found in the background when raw mode was to
// be set, or continued in the background after a stop: from then on it
// leaves the terminal alone, and its console text is written as a run in
// the background writes it.
bool TerminalHandedBack();

// From the run's question to the terminal on: a signal that would end the
// run is held (but a fault of the run's own code), so that the answer on
// its way is not left in the terminal's input for the next program.
// ReleaseHeldEnd, once the answer is in or its wait is over, ends the run by
// the first signal held meanwhile, the terminal put back first.
void HoldEndsForAnswer();
void ReleaseHeldEnd();

// The handler of the answer's timer (terminal_answer.cc), for SIGALRM: the
// timer's own ticks come from the end of the wait on, so a SIGALRM that
// comes before `deadline` was sent from elsewhere, and is noted.
// SetAnswerDeadline must be called with every signal blocked.
void AnswerTimerTick(int signal);
void SetAnswerDeadline(int64_t deadline);

// True when a SIGALRM from elsewhere came since SetAnswerDeadline.
bool ForeignAlarmCame();
