#include "console/ending_signals.h"

#include <signal.h>

// On FreeBSD, kern_sig.c's sigproptbl gives properties only to 1 to 31,
// sigprop() none past it, and a signal without properties under SIG_DFL
// ends the process (postsig: sigexit). Which numbers the C library keeps
// for itself is learnt when the handler is refused (raw_mode.cc).
bool EndsTheProcessByDefault(int signal, const SystemSignals& system) {
  if (signal < 1 || signal > system.highest) return false;
  switch (signal) {
    case SIGKILL:
    case SIGPIPE:
    case SIGXFSZ:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      break;
  }
  if (signal == SIGIO) return system.ioSignalEnds;
  return signal != system.informationSignal;
}
