// The terminal's system side: settings, the run's turn, the reply, raw
// mode and the handlers that put back at every end. The handlers make only
// async-signal-safe calls (tcgetattr, tcsetattr, tcgetpgrp, getpgrp,
// clock_gettime, sigaction, sigprocmask, sigpending, raise, kill, getpid)
// on the guard below, which the main flow changes only while every signal
// is blocked.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "base/display_filter.h"
#include "base/platform.h"
#include "console/terminal.h"

namespace {

// Changes the signal mask by one signal (SIG_BLOCK, SIG_UNBLOCK), keeping
// the mask before it in `previous` when that is given.
void MaskOne(int how, int signal, sigset_t* previous) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  sigprocmask(how, &one, previous);
}

// The terminal's settings, read or changed again while a signal interrupts
// the call: a put-back cut short by a signal would leave the terminal raw.
// False with errno set when the call fails otherwise. The record is zeroed
// first: musl's tcgetattr fills in only the control characters the kernel
// has (19 on Linux) and leaves the rest of c_cc as it was, so two reads of
// the same settings would not compare equal.
bool ReadSettings(int descriptor, struct termios* settings) {
  memset(settings, 0, sizeof *settings);
  while (tcgetattr(descriptor, settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool WriteSettings(int descriptor, const struct termios* settings) {
  while (tcsetattr(descriptor, TCSANOW, settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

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

bool InTerminalForeground(int descriptor) {
  pid_t group;
  while ((group = tcgetpgrp(descriptor)) < 0 && errno == EINTR) {
  }
  return group < 0 || group == getpgrp();
}

bool SameTerminal(int a, int b) {
  FileStatus first, second;
  if (SysFileStatus(a, &first) != 0 || SysFileStatus(b, &second) != 0) return false;
  if (first.kind != kCharacterDevice || second.kind != kCharacterDevice) return false;
  if (first.deviceNumber == second.deviceNumber) return true;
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
  while (ioctl(descriptor, TIOCGWINSZ, &size) != 0) {
    if (errno != EINTR) return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// ---------------------------------------------------------------------------
// Raw mode's guard and the signals that would leave it behind.

namespace {

// Room for every signal a process can catch on either system.
constexpr int kMostHandled = 128;

struct RawModeGuard {
  bool entered;  // the handlers are in place: LeaveRawMode has work
  int descriptor;
  struct termios found;              // what the run puts back
  struct termios raw;                // what it set
  volatile sig_atomic_t changed;     // raw mode is set and differs from found
  volatile sig_atomic_t handedBack;  // the terminal is no longer the run's
  sigset_t callerMask;               // the signal mask the run started with
  struct sigaction continueAction;   // SIGCONT's action before the run's
  int handled[kMostHandled];         // signals that have a handler now
  int handledCount;
};

RawModeGuard Guard;

}  // namespace

bool TerminalHandedBack() { return Guard.handedBack != 0; }

// ---------------------------------------------------------------------------
// The run's turn on the terminal, and the reply to its query.

namespace {

constexpr size_t kTerminalNameCapacity = 128;
constexpr long kTickMicroseconds = 10000;

// The run's own descriptor on the terminal, for the reply; -1 when there is
// none. Never closed once the turn is held: it names the terminal, and
// closing it would drop the turn.
int ReplyDescriptor = -1;

// The end of the current reply wait, for the timer's handler.
int64_t ReplyDeadline;
volatile sig_atomic_t ForeignAlarm;

// True when a descriptor stays free for the run's files beside
// `descriptor`: as the lowest free number when it was opened, the next one
// the run opens must come above it. At the limit on open files F_DUPFD
// fails (EINVAL on both systems; FreeBSD's fcntl(2) says so too).
bool RoomBeside(int descriptor) {
  const int probe = fcntl(descriptor, F_DUPFD, descriptor + 1);
  if (probe < 0) return false;
  close(probe);  // no turn is held yet: nothing to drop
  return true;
}

// Opened by the terminal's name, without waiting, so that no read of it
// can block: another reader may take a byte between the look and the read.
// Not where it would take the last descriptor the run's files need.
int OpenReplyDescriptor() {
  char name[kTerminalNameCapacity];
  if (ttyname_r(1, name, sizeof name) != 0) return -1;
  const int descriptor = SysOpenForReading(name);
  if (descriptor < 0) return -1;
  if (SameTerminal(descriptor, 1) && RoomBeside(descriptor)) return descriptor;
  close(descriptor);  // another device by that name now, or no room
  return -1;
}

// The timer's own ticks come from the end of the wait on; a SIGALRM that
// comes before it was sent from elsewhere.
void TimerTick(int /*signal*/) {
  if (SysMonotonicMilliseconds() < ReplyDeadline) ForeignAlarm = 1;
}

// One read of a byte from descriptor 1, which blocks: an interval timer
// interrupts it from `deadline` on, every 10 ms, so that a tick spent
// before the read began is followed by another. SIGALRM is unblocked for
// the read alone, whatever mask the caller passed on, and a SIGALRM that
// came from elsewhere (a pending one is taken at the unblock) is raised
// again once the run's own action and the mask are back: blocked, it
// stays pending; otherwise it does what it would have done.
long ReadUnderTimer(uint8_t* byte, int64_t deadline) {
  struct sigaction tick, previous;
  memset(&tick, 0, sizeof tick);
  tick.sa_handler = TimerTick;  // without SA_RESTART: the tick ends the read
  sigfillset(&tick.sa_mask);
  ReplyDeadline = deadline;
  ForeignAlarm = 0;
  sigaction(SIGALRM, &tick, &previous);
  const int64_t left = deadline - SysMonotonicMilliseconds();
  struct itimerval timer, former;
  memset(&timer, 0, sizeof timer);
  timer.it_interval.tv_usec = kTickMicroseconds;
  timer.it_value.tv_sec = static_cast<time_t>(left > 0 ? left / 1000 : 0);
  timer.it_value.tv_usec = static_cast<suseconds_t>(left > 0 ? left % 1000 * 1000 : kTickMicroseconds);
  setitimer(ITIMER_REAL, &timer, &former);
  sigset_t mask;
  MaskOne(SIG_UNBLOCK, SIGALRM, &mask);
  const ssize_t got = read(1, byte, 1);
  const int error = errno;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  setitimer(ITIMER_REAL, &former, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  if (ForeignAlarm != 0) raise(SIGALRM);
  return got >= 0 ? static_cast<long>(got) : -error;
}

// Failures of the wait that pass by themselves: a signal, another reader
// that took the byte, a moment without memory.
bool MayPass(long result) {
  return result == -EINTR || result == -EAGAIN || result == -EWOULDBLOCK || result == -ENOMEM;
}

// One byte of the reply; false when none came in time, the terminal hung
// up or can't be read, or the run went on in the background (a read there
// fails: SIGTTIN is blocked). A byte already waiting is read after the
// deadline too.
bool ReadReplyByte(uint8_t* byte, int64_t deadline) {
  const bool own = ReplyDescriptor >= 0;
  const int descriptor = own ? ReplyDescriptor : 1;
  for (;;) {
    if (Guard.handedBack) return false;
    const int64_t left = deadline - SysMonotonicMilliseconds();
    const int ready = SysWaitReadable(descriptor, left > 0 ? static_cast<int>(left) : 0);
    if (ready == 1) {
      const long got = own ? SysRead(descriptor, byte, 1) : ReadUnderTimer(byte, deadline);
      if (got == 1) return true;
      if (got == 0 || !MayPass(got)) return false;  // the end of input is a hangup
    } else if (ready < 0 && !MayPass(ready)) {
      return false;
    } else if (ready < 0 && ready != -EINTR) {
      SysSleep(1);  // a moment for it to pass
    }
    if (left <= 0) return false;
  }
}

}  // namespace

TurnResult TakeTerminalTurn(int milliseconds) {
  ReplyDescriptor = OpenReplyDescriptor();
  LockWait wait = NewLockWait(milliseconds);
  switch (SysLockForWriting(1, wait)) {
    case kLockTaken:
      return kTurnTaken;
    case kLockRefused:
      return kNoTurns;
    case kLockHeld:
      break;
  }
  return kTurnNotTaken;
}

// A read from the background would stop the run on SIGTTIN; with SIGTTIN
// blocked it fails with EIO instead, and the wait ends (Linux: tty's
// __tty_check_change; FreeBSD: tty.c, tty_wait_background, and termios(4)).
size_t ReadTerminalReply(uint8_t* reply, size_t capacity, int milliseconds) {
  const int64_t deadline = SysMonotonicMilliseconds() + milliseconds;
  sigset_t mask;
  MaskOne(SIG_BLOCK, SIGTTIN, &mask);
  size_t count = 0;
  bool started = false;
  while (count < capacity && ReadReplyByte(reply + count, deadline)) {
    const uint8_t c = reply[count++];
    started = started || c == kEsc;
    if (started && c == 'R') break;
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  return count;
}

// ---------------------------------------------------------------------------
// Raw mode and the signals that would leave it behind.

namespace {

// The highest signal number of the system. FreeBSD's is _SIG_MAXSIG, 128
// (sys/_sigset.h), above its real-time range SIGRTMIN 65 to SIGRTMAX 126
// (sys/signal.h); Linux's is SIGRTMAX, _NSIG - 1.
#ifdef _SIG_MAXSIG
constexpr int kHighestSignal = _SIG_MAXSIG;
#else
constexpr int kHighestSignal = _NSIG - 1;
#endif

// SIGIO ends a process by default on Linux (signal(7): SIGIO is SIGPOLL,
// "Term"); FreeBSD ignores it (kern_sig.c, sigproptbl: SIGPROP_IGNORE), as
// it does SIGINFO, a signal Linux doesn't have.
#ifdef __FreeBSD__
constexpr bool kIoSignalEndsTheProcess = false;
#else
constexpr bool kIoSignalEndsTheProcess = true;
#endif
#ifdef SIGINFO
constexpr int kInfoSignal = SIGINFO;
#else
constexpr int kInfoSignal = 0;
#endif

// The signals whose default action ends the process, but SIGKILL, which
// can't be caught, and SIGPIPE and SIGXFSZ, which are held blocked for the
// whole run: every number from 1 to the highest but those that stop, go on,
// or are ignored by default. On FreeBSD that includes 32 to 64 and 127 and
// 128: kern_sig.c's sigproptbl has properties only for 1 to 31, sigprop()
// gives none past it, and a signal without properties under SIG_DFL ends
// the process (postsig: sigexit). A number the C library refuses stays as it
// is (Handle): musl keeps 32 to 34, glibc 32 and 33, FreeBSD's libthr SIGTHR
// (32; thr_sig.c, __thr_sigaction: EINVAL).
bool EndsTheProcessByDefault(int signal) {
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
  if (signal == SIGIO) return kIoSignalEndsTheProcess;
  return signal != kInfoSignal;
}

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
  MaskOne(SIG_UNBLOCK, signal, nullptr);
  raise(signal);
}

// True when a continue came after the stop signal the handler is taking:
// SIGCONT is blocked in every handler, so it waits there. A stop signal
// discards a SIGCONT pending from before it, and SIGCONT discards pending
// stop signals (Linux: signal.c, prepare_signal; FreeBSD: kern_sig.c,
// tdsendsignal), so a SIGCONT pending now came later. Stopping then would
// wait for a continue that was given already: a shell that saw the rest of
// the job stop may have said `bg` while this process was putting back.
bool ContinuedMeanwhile() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// The stop signal's own action, unless a continue came first. The stop is
// sent while the signal is still blocked, so that it waits: a continue that
// comes from then on discards it. Only one that comes between the look and
// the sending is still too early.
void StopUnlessContinued(int signal) {
  SetAction(signal, SIG_DFL);
  if (ContinuedMeanwhile()) return;
  kill(getpid(), signal);
  MaskOne(SIG_UNBLOCK, signal, nullptr);
}

// Puts back what raw mode changed, read against the settings as they are
// now; nothing when nothing changed or the terminal was handed back. From
// the background only when the settings are still the run's own raw ones:
// otherwise whoever took the terminal has set its own (a shell that took
// it back when the rest of the job stopped, say), which stay.
void PutBack() {
  if (!Guard.changed || Guard.handedBack) return;
  struct termios now;
  if (!ReadSettings(Guard.descriptor, &now)) return;
  if (!InTerminalForeground(Guard.descriptor) && !SameAttributes(now, Guard.raw)) return;
  Guard.changed = 0;
  const struct termios back = PutBackAttributes(now, Guard.found, Guard.raw);
  if (!SameAttributes(back, now)) WriteSettings(Guard.descriptor, &back);
}

// Takes the settings found now as the ones to put back and sets raw mode
// over them, unless they are raw already. False when the settings can't be
// read or changed.
bool SetRawMode() {
  struct termios found;
  if (!ReadSettings(Guard.descriptor, &found)) return false;
  Guard.found = found;
  Guard.raw = RawAttributes(found);
  if (SameAttributes(Guard.raw, Guard.found)) return true;
  if (!WriteSettings(Guard.descriptor, &Guard.raw)) return false;
  Guard.changed = 1;
  return true;
}

// True when the terminal still holds the raw settings the run set: nobody
// changed them while it was stopped.
bool StillRaw() {
  struct termios now;
  return ReadSettings(Guard.descriptor, &now) && SameAttributes(now, Guard.raw);
}

// After every continue, whatever stopped the run (a stop signal it caught,
// or SIGSTOP, which it can't): in the background it lets go of the
// terminal, putting back first only when the settings are still its own
// raw ones; in the foreground it sets raw mode again, over the settings it
// finds, unless they are still its own raw ones (after SIGSTOP nothing was
// put back): those are never taken for the ones to put back.
void LookAfterContinue() {
  if (Guard.handedBack) return;
  if (!InTerminalForeground(Guard.descriptor)) {
    PutBack();
    Guard.handedBack = 1;
    return;
  }
  if (Guard.changed && StillRaw()) return;
  SetRawMode();
}

void PutBackAndEnd(int signal) {
  PutBack();
  TakeWithDefaultAction(signal);
}

// Looks after the continue itself too: a stop the system discards (an
// orphaned process group) brings no SIGCONT.
void PutBackAndStop(int signal) {
  const int savedErrno = errno;
  PutBack();
  StopUnlessContinued(signal);
  SetAction(signal, PutBackAndStop);
  LookAfterContinue();
  errno = savedErrno;
}

void Continued(int /*signal*/) {
  const int savedErrno = errno;
  LookAfterContinue();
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

// SIGCONT gets its handler even where the caller ignored it, which changes
// nothing a caller can see: the process goes on either way.
void HandleEverySignal() {
  for (int signal = 1; signal <= kHighestSignal; ++signal) {
    if (EndsTheProcessByDefault(signal)) Handle(signal, PutBackAndEnd);
  }
  for (int signal : kStopSignals) Handle(signal, PutBackAndStop);
  const struct sigaction continued = ActionOf(Continued);
  sigaction(SIGCONT, &continued, &Guard.continueAction);
}

// Every handled signal had its default action before: a process starts
// with no handler of its own.
void RestoreActions() {
  for (int i = 0; i < Guard.handledCount; ++i) SetAction(Guard.handled[i], SIG_DFL);
  Guard.handledCount = 0;
  sigaction(SIGCONT, &Guard.continueAction, nullptr);
}

}  // namespace

RawModeResult EnterRawMode(int descriptor) {
  sigset_t callerMask;
  BlockAll(&callerMask);
  Guard.descriptor = descriptor;
  Guard.changed = 0;
  Guard.handedBack = 0;
  Guard.callerMask = callerMask;
  HandleEverySignal();
  RawModeResult result = kRawModeSet;
  if (!InTerminalForeground(descriptor)) {
    Guard.handedBack = 1;
    result = kRawModeInBackground;
  } else if (!SetRawMode()) {
    result = kRawModeRefused;
  }
  Guard.entered = result == kRawModeSet;
  if (!Guard.entered) RestoreActions();
  // The continue is seen whatever the caller blocked.
  sigset_t whileRaw = callerMask;
  if (Guard.entered) sigdelset(&whileRaw, SIGCONT);
  sigprocmask(SIG_SETMASK, &whileRaw, nullptr);
  return result;
}

void LeaveRawMode() {
  if (!Guard.entered) return;
  Guard.entered = false;
  BlockAll(nullptr);
  PutBack();
  RestoreActions();
  // A signal that came meanwhile now takes its former action.
  sigprocmask(SIG_SETMASK, &Guard.callerMask, nullptr);
}
