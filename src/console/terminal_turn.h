// The run's turn on its terminal. Runs that share a terminal take turns: a
// run takes a write lock on the terminal before raw mode and keeps it to
// its end (the system drops it then, however the run ends), so two runs
// never read each other's answers, never put settings back under a run
// still using them, and never mix their screens. Closing any descriptor of
// the terminal's file would drop the lock (run_files.h keeps them open).
#pragma once

#include <stdint.h>

// What TakeTerminalTurn came to.
enum TurnResult : uint8_t {
  kTurnTaken,     // the run holds the terminal until it ends
  kNoTurns,       // the system takes no lock on the terminal: no turns to take
  kTurnNotTaken,  // another run held it past the wait
};

// Takes the run's turn on the terminal of descriptor 1, waiting for another
// holder at most `milliseconds` of pauses: time spent stopped doesn't count
// (platform.h, PauseWithin).
TurnResult TakeTerminalTurn(int milliseconds);
