/*
 * Turns a bounded wait for the lock on descriptor 1 into a turn result.
 */
#include "console/terminal_turn.h"

#include "base/platform.h"
#include "console/terminal_calls.h"

TurnResult TakeTerminalTurn(int milliseconds) {
  LockWait wait = NewLockWait(milliseconds);
  // Lock and pauses go through whatever the Terminal table holds now.
  switch (LockWithin(1, wait, Terminal.tryLock, Terminal.sleep)) {
    case kLockTaken:
      return kTurnTaken;
    case kLockRefused:
      return kNoTurns;
    case kLockHeld:
      break;
  }
  return kTurnNotTaken;
}
