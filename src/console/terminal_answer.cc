#include "console/terminal_answer.h"

#include <errno.h>
#include <signal.h>
#include <string.h>

#include "base/display_filter.h"
#include "console/raw_mode.h"
#include "console/signal_handlers.h"
#include "console/terminal_calls.h"

namespace {

constexpr int kTickMilliseconds = 10;

// The run's own descriptor on the terminal, for the answer; -1 when there
// is none. Never closed once the turn is held: it names the terminal, and
// closing it would drop the turn.
int AnswerDescriptor = -1;

// One read of a byte from descriptor 1, which blocks: the run's own timer
// interrupts it from `deadline` on, every 10 ms, so that a tick spent
// before the read began is followed by another; where the timer can't be
// had, nothing is read (the wait tries again within its bound). SIGALRM is
// unblocked for the read alone, whatever mask the caller passed on, and a
// SIGALRM that came from elsewhere (AnswerTimerTick knows the timer's own)
// is sent again once the timer is stopped and the run's own action and the
// mask are back: blocked, it stays pending; otherwise it does what it
// would have done.
long ReadUnderTimer(uint8_t* byte, int64_t deadline) {
  sigset_t mask;
  BlockEverySignal(&mask);
  Hold.foreignAlarm = 0;
  struct sigaction tick, previous;
  memset(&tick, 0, sizeof tick);
  tick.sa_sigaction = AnswerTimerTick;
  tick.sa_flags = SA_SIGINFO;  // without SA_RESTART: the tick ends the read
  sigfillset(&tick.sa_mask);
  Terminal.setAction(SIGALRM, &tick, &previous);
  long got = -EAGAIN;
  if (Terminal.setTimer(deadline, kTickMilliseconds) == 0) {
    sigset_t reading = mask;
    sigdelset(&reading, SIGALRM);
    Terminal.setMask(SIG_SETMASK, &reading, nullptr);
    got = Terminal.readOnce(1, byte, 1);
    Terminal.setTimer(0, 0);  // stopped while SIGALRM is let through: no tick of its own waits after
    Terminal.setMask(SIG_SETMASK, &mask, nullptr);
  }
  Terminal.setAction(SIGALRM, &previous, nullptr);
  if (Hold.foreignAlarm) Terminal.signalSelf(SIGALRM);
  return got;
}

// Failures of the wait that pass by themselves: a signal, another reader
// that took the byte, a moment without memory.
bool MayPass(long result) {
  return result == -EINTR || result == -EAGAIN || result == -EWOULDBLOCK || result == -ENOMEM;
}

// One byte of the answer; false when none came in time, the terminal hung
// up or can't be read, or the run went on in the background (a read there
// fails: SIGTTIN is blocked). A byte already waiting is read after the
// deadline too.
bool ReadAnswerByte(uint8_t* byte, int64_t deadline) {
  const bool own = AnswerDescriptor >= 0;
  const int descriptor = own ? AnswerDescriptor : 1;
  for (;;) {
    if (TerminalHandedBack()) return false;
    const int64_t left = deadline - Terminal.now();
    const int ready = Terminal.waitReadable(descriptor, left > 0 ? static_cast<int>(left) : 0);
    if (ready == 1) {
      const long got = own ? Terminal.readOnce(descriptor, byte, 1) : ReadUnderTimer(byte, deadline);
      if (got == 1) return true;
      if (got == 0 || !MayPass(got)) return false;  // the end of input is a hangup
    } else if (ready < 0 && !MayPass(ready)) {
      return false;
    } else if (ready < 0 && ready != -EINTR) {
      Terminal.sleep(1);  // a moment for it to pass
    }
    if (left <= 0) return false;
  }
}

// A read from the background would stop the run on SIGTTIN; with SIGTTIN
// blocked it fails with EIO instead, and the wait ends (Linux: tty's
// __tty_check_change; FreeBSD: tty.c, tty_wait_background, and termios(4)).
size_t ReadAnswer(uint8_t* answer, size_t capacity, int milliseconds) {
  const int64_t deadline = Terminal.now() + milliseconds;
  sigset_t mask;
  MaskOne(SIG_BLOCK, SIGTTIN, &mask);
  size_t count = 0;
  bool started = false;
  while (count < capacity && ReadAnswerByte(answer + count, deadline)) {
    const uint8_t c = answer[count++];
    started = started || c == kEsc;
    if (started && c == 'R') break;
  }
  Terminal.setMask(SIG_SETMASK, &mask, nullptr);
  return count;
}

}  // namespace

void OpenAnswerDescriptor() {
  AnswerDescriptor = -1;
  const int descriptor = Terminal.openByName(1);
  if (descriptor < 0) return;
  if (Terminal.sameTerminal(descriptor, 1) && Terminal.roomBeside(descriptor)) {
    AnswerDescriptor = descriptor;
  } else {
    Terminal.close(descriptor);  // another device by that name now, or no room
  }
}

size_t AskTerminal(const char* question, size_t length, uint8_t* answer, size_t capacity, int milliseconds) {
  Hold.heldEnd = 0;
  Hold.heldStop = 0;
  Hold.awaited = 1;  // from the question on: an ending signal or a stop waits for the answer
  const bool asked = Terminal.write(0, question, length) == static_cast<long>(length);
  const size_t count = asked ? ReadAnswer(answer, capacity, milliseconds) : 0;
  TakeHeldSignals();
  return count;
}
