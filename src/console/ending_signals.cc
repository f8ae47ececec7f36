#include "console/ending_signals.h"

namespace {

bool Lists(const SignalList& list, int signal) {
  for (const int number : list.numbers) {
    if (number == 0) return false;
    if (number == signal) return true;
  }
  return false;
}

}  // namespace

// A number the C library keeps without saying so is learnt besides, when
// its handler is refused (raw_mode.cc).
bool EndsTheProcessByDefault(int signal, const SystemSignals& system) {
  if (signal < 1 || signal > system.highest) return false;
  return !Lists(system.notEndingByDefault, signal) && !Lists(system.notHandled, signal) &&
         !Lists(system.keptByTheCLibrary, signal);
}
