// The terminal's system side: settings, the run's turn, the reply, raw
// mode and the handlers that put back at every end. The handlers make only
// async-signal-safe calls (tcgetattr, tcsetattr, tcgetpgrp, getpgrp,
// sigaction, sigprocmask, raise) on the guard below, which changes only
// while every signal is blocked.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "console/platform.h"
#include "console/terminal.h"

namespace {

// The bits of `now` where `found` and `raw` differ come from `found`.
tcflag_t PutBackFlags(tcflag_t now, tcflag_t found, tcflag_t raw) {
  const tcflag_t changed = found ^ raw;
  return (now & ~changed) | (found & changed);
}

}  // namespace

bool SameAttributes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct termios RawAttributes(const struct termios& found) {
  struct termios raw = found;
  cfmakeraw(&raw);
  raw.c_lflag = (raw.c_lflag & ~static_cast<tcflag_t>(ISIG)) | (found.c_lflag & ISIG);
  return raw;
}

struct termios PutBackAttributes(const struct termios& now, const struct termios& found,
                                 const struct termios& raw) {
  struct termios back = now;
  back.c_iflag = PutBackFlags(now.c_iflag, found.c_iflag, raw.c_iflag);
  back.c_oflag = PutBackFlags(now.c_oflag, found.c_oflag, raw.c_oflag);
  back.c_cflag = PutBackFlags(now.c_cflag, found.c_cflag, raw.c_cflag);
  back.c_lflag = PutBackFlags(now.c_lflag, found.c_lflag, raw.c_lflag);
  for (size_t i = 0; i < sizeof back.c_cc; ++i) {
    if (found.c_cc[i] != raw.c_cc[i]) back.c_cc[i] = found.c_cc[i];
  }
  return back;
}

bool IsTerminal(int descriptor) {
  struct termios attributes;
  return tcgetattr(descriptor, &attributes) == 0;
}

bool InTerminalForeground(int descriptor) {
  const pid_t group = tcgetpgrp(descriptor);
  return group < 0 || group == getpgrp();
}

bool SameTerminal(int a, int b) {
  struct stat first, second;
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  if (!S_ISCHR(first.st_mode) || !S_ISCHR(second.st_mode)) return false;
  if (first.st_rdev == second.st_rdev) return true;
  // /dev/tty is a device of its own that stands for the controlling
  // terminal; only the controlling terminal reports the process's session.
  const pid_t session = getsid(0);
  return session >= 0 && tcgetsid(a) == session && tcgetsid(b) == session;
}

bool OpenForReadingToo(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

bool TerminalWindowSize(int descriptor, int* columns, int* rows) {
  struct winsize size;
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// ---------------------------------------------------------------------------
// The run's turn on the terminal, and the reply to its query.

namespace {

struct TerminalTurn {
  bool held;
  dev_t device;  // the file the lock is held through: descriptor 1's
  ino_t inode;
};

TerminalTurn Turn;

constexpr int kNotOpened = -2;
constexpr size_t kTerminalNameCapacity = 128;
constexpr long kTickMicroseconds = 10000;

// The run's own descriptor on the terminal, for the reply; -1 when none can
// be had. It is never closed: it names the terminal, and closing it would
// drop the run's turn.
int ReplyDescriptor = kNotOpened;

volatile sig_atomic_t TimerRang;

bool SameFile(int descriptor, dev_t device, ino_t inode) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// Opened by the terminal's name, without waiting, so that no read of it
// can block: another reader may take a byte between the look and the read.
int OpenReplyDescriptor() {
  char name[kTerminalNameCapacity];
  if (ttyname_r(1, name, sizeof name) != 0) return -1;
  const int descriptor = open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0 || SameTerminal(descriptor, 1)) return descriptor;
  close(descriptor);  // another device by that name now: not a file of the turn
  return -1;
}

void TimerTick(int /*signal*/) { TimerRang = 1; }

// One read of a byte from descriptor 1, which blocks: an interval timer
// interrupts it from `deadline` on, every 10 ms, so that a tick spent
// before the read began is followed by another. A SIGALRM that came from
// elsewhere before the deadline is taken again once the run's own action
// for it is back.
long ReadUnderTimer(uint8_t* byte, int64_t deadline) {
  struct sigaction tick, previous;
  memset(&tick, 0, sizeof tick);
  tick.sa_handler = TimerTick;  // without SA_RESTART: the tick ends the read
  sigfillset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, &previous);
  const int64_t left = deadline - SysMonotonicMilliseconds();
  struct itimerval timer, former;
  memset(&timer, 0, sizeof timer);
  timer.it_interval.tv_usec = kTickMicroseconds;
  timer.it_value.tv_sec = static_cast<time_t>(left > 0 ? left / 1000 : 0);
  timer.it_value.tv_usec = static_cast<suseconds_t>(left > 0 ? left % 1000 * 1000 : kTickMicroseconds);
  TimerRang = 0;
  setitimer(ITIMER_REAL, &timer, &former);
  const ssize_t got = read(1, byte, 1);
  const int error = errno;
  setitimer(ITIMER_REAL, &former, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  if (got >= 0) return static_cast<long>(got);
  if (error == EINTR && TimerRang != 0 && SysMonotonicMilliseconds() < deadline) raise(SIGALRM);
  return -error;
}

}  // namespace

bool TakeTerminalTurn(int milliseconds) {
  LockWait wait = NewLockWait(milliseconds);
  const LockResult result = SysLockForWriting(1, wait);
  struct stat status;
  if (result == kLockTaken && fstat(1, &status) == 0) Turn = TerminalTurn{true, status.st_dev, status.st_ino};
  return result != kLockHeld;  // a refused lock: no turns
}

bool KeepsTheTurn(int descriptor) { return Turn.held && SameFile(descriptor, Turn.device, Turn.inode); }

int ReadTerminalByte(uint8_t* byte, int64_t deadline) {
  if (ReplyDescriptor == kNotOpened) ReplyDescriptor = OpenReplyDescriptor();
  const bool own = ReplyDescriptor >= 0;
  const int descriptor = own ? ReplyDescriptor : 1;
  for (;;) {
    const int64_t left = deadline - SysMonotonicMilliseconds();
    const int ready = SysWaitReadable(descriptor, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0) return -1;
    if (ready == 0) {
      if (left <= 0) return 0;
      continue;  // a signal came first
    }
    const long got = own ? SysRead(descriptor, byte, 1) : ReadUnderTimer(byte, deadline);
    if (got == 1) return 1;
    // Nothing to read after all: another reader took the byte, or the
    // timer ended the read.
    if (got != -EAGAIN && got != -EWOULDBLOCK && got != -EINTR) return -1;
    if (left <= 0) return 0;
  }
}

// ---------------------------------------------------------------------------
// Raw mode and the signals that would leave it behind.

namespace {

// Room for every signal a process can catch on either system.
constexpr int kMostHandled = 128;

struct RawModeGuard {
  bool entered;  // EnterRawMode found a terminal: LeaveRawMode has work
  int descriptor;
  struct termios found;              // what the run puts back
  struct termios raw;                // what it set
  volatile sig_atomic_t changed;     // raw mode is set and differs from found
  volatile sig_atomic_t handedBack;  // continued in the background
  int handled[kMostHandled];         // signals that have a handler now
  int handledCount;
};

RawModeGuard Guard;

// Signals whose default action ends the process, on either system. SIGPIPE
// and SIGXFSZ are held blocked for the whole run and never arrive. SIGPOLL
// is Linux's name for its SIGIO, which ends a process there; FreeBSD's
// SIGIO is ignored by default and has no second name.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

void BlockAll(sigset_t* previous) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, previous);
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

void SetAction(int signal, void (*handler)(int)) {
  const struct sigaction action = ActionOf(handler);
  sigaction(signal, &action, nullptr);
}

// Takes the signal again with its default action, which ends or stops the
// process; returns only after a stop, once the process goes on.
void TakeWithDefaultAction(int signal) {
  SetAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

// Puts back what raw mode changed, read against the settings as they are
// now; nothing when nothing changed or the terminal was handed back.
void PutBack() {
  if (!Guard.changed || Guard.handedBack) return;
  Guard.changed = 0;
  struct termios now;
  if (tcgetattr(Guard.descriptor, &now) != 0) return;
  const struct termios back = PutBackAttributes(now, Guard.found, Guard.raw);
  if (!SameAttributes(back, now)) tcsetattr(Guard.descriptor, TCSANOW, &back);
}

// Takes the settings found now as the ones to put back and sets raw mode
// over them, unless they are raw already. False when there is no terminal.
bool SetRawMode() {
  if (tcgetattr(Guard.descriptor, &Guard.found) != 0) return false;
  Guard.raw = RawAttributes(Guard.found);
  if (SameAttributes(Guard.raw, Guard.found)) return true;
  tcsetattr(Guard.descriptor, TCSANOW, &Guard.raw);
  Guard.changed = 1;
  return true;
}

void PutBackAndEnd(int signal) {
  PutBack();
  TakeWithDefaultAction(signal);
}

void PutBackAndStop(int signal) {
  const int savedErrno = errno;
  PutBack();
  TakeWithDefaultAction(signal);
  SetAction(signal, PutBackAndStop);
  if (!Guard.handedBack) {
    if (InTerminalForeground(Guard.descriptor)) {
      SetRawMode();
    } else {
      Guard.handedBack = 1;
    }
  }
  errno = savedErrno;
}

// Gives `signal` the handler unless it was ignored, which it stays. A
// signal the C library keeps for itself is refused and left as it is.
void Handle(int signal, void (*handler)(int)) {
  if (Guard.handledCount == kMostHandled) return;
  const struct sigaction action = ActionOf(handler);
  struct sigaction previous;
  if (sigaction(signal, &action, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) {
    sigaction(signal, &previous, nullptr);
    return;
  }
  Guard.handled[Guard.handledCount++] = signal;
}

void HandleEveryEndingSignal() {
  for (int signal : kEndingSignals) Handle(signal, PutBackAndEnd);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Handle(signal, PutBackAndEnd);
#endif
  for (int signal : kStopSignals) Handle(signal, PutBackAndStop);
}

}  // namespace

bool EnterRawMode(int descriptor) {
  sigset_t previous;
  BlockAll(&previous);
  Guard.descriptor = descriptor;
  Guard.changed = 0;
  Guard.handedBack = 0;
  Guard.handledCount = 0;
  Guard.entered = SetRawMode();
  if (Guard.entered) HandleEveryEndingSignal();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return Guard.entered;
}

void LeaveRawMode() {
  if (!Guard.entered) return;
  Guard.entered = false;
  sigset_t previous;
  BlockAll(&previous);
  PutBack();
  // Every handled signal had its default action before: a process starts
  // with no handler of its own.
  for (int i = 0; i < Guard.handledCount; ++i) SetAction(Guard.handled[i], SIG_DFL);
  Guard.handledCount = 0;
  // A signal that came meanwhile now takes its default action.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool TerminalHandedBack() { return Guard.handedBack != 0; }
