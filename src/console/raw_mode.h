// Raw mode's guard: the run sets raw mode on its terminal for the length of
// the run and puts back what it changed (terminal_settings.h) at every end,
// the normal one, the failure stop, a signal that ends the process, and a
// stop.
//
// While raw mode is set, every signal whose default action ends the process
// (ending_signals.h) has a handler that puts back first and then ends the
// process by the same signal; a signal that was ignored stays ignored. A
// stop signal puts back before the stop; every continue is seen, SIGSTOP's
// too: a run continued in the foreground sets raw mode again, continued in
// the background it leaves the terminal alone for the rest of the run
// (TerminalHandedBack). The handlers and what they reach are in
// signal_handlers.h. SIGKILL, SIGSTOP and the signals the C library keeps
// for itself can't be caught.
#pragma once

#include <stdint.h>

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
// the background writes it. The one answer to "is the terminal still the
// run's to command?".
bool TerminalHandedBack();
