#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "console/platform.h"

static_assert(sizeof(struct termios) <= sizeof(TerminalSettings), "terminal settings don't fit");

namespace {

int Result(int value) { return value < 0 ? -errno : value; }

int OpenPath(const char* path, int flags) {
  for (;;) {
    const int descriptor = open(path, flags, 0666);
    if (descriptor >= 0 || errno != EINTR) return Result(descriptor);
  }
}

}  // namespace

int SysOpenForReading(const char* path) { return OpenPath(path, O_RDONLY); }

int SysOpenWithoutWaiting(const char* path) { return OpenPath(path, O_RDONLY | O_NONBLOCK); }

int SysOpenForWriting(const char* path) { return OpenPath(path, O_WRONLY | O_CREAT); }

long SysRead(int descriptor, void* bytes, size_t count) {
  for (;;) {
    const ssize_t done = read(descriptor, bytes, count);
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) return -errno;
  }
}

long SysWrite(int descriptor, const void* bytes, size_t count) {
  for (;;) {
    const ssize_t done = write(descriptor, bytes, count);
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) return -errno;
  }
}

void SysClose(int descriptor) { close(descriptor); }

int SysFileStatus(int descriptor, FileStatus* status) {
  struct stat found;
  if (fstat(descriptor, &found) != 0) return -errno;
  status->modified = static_cast<int64_t>(found.st_mtime);
  status->device = static_cast<uint64_t>(found.st_dev);
  status->inode = static_cast<uint64_t>(found.st_ino);
  status->regular = S_ISREG(found.st_mode);
  return 0;
}

int SysLockForWriting(int descriptor) {
  struct flock whole;
  memset(&whole, 0, sizeof whole);
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, length 0: to any end
  for (;;) {
    if (fcntl(descriptor, F_SETLKW, &whole) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

int SysEmptyFile(int descriptor) {
  for (;;) {
    if (ftruncate(descriptor, 0) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
}

bool SysPathExists(const char* path) {
  struct stat status;
  return stat(path, &status) == 0;
}

int64_t SysClockSeconds() {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<int64_t>(now.tv_sec);
}

int64_t SysMonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const char* SysEnvironment(const char* name) { return getenv(name); }

namespace {

// open(2) hands out the lowest free number, which is `descriptor`.
void HoldClosedDescriptor(int descriptor) {
  int opened = open("/dev/null", O_RDWR);
  if (opened < 0) opened = open("/", O_RDONLY);
  if (opened >= 0 && opened != descriptor) close(opened);
}

}  // namespace

void SysOpenClosedStandardDescriptors() {
  // One look at all three: poll marks a descriptor that isn't open.
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) <= 0) return;
  for (const struct pollfd& entry : standard) {
    if ((entry.revents & POLLNVAL) != 0) HoldClosedDescriptor(entry.fd);
  }
}

void SysHoldOffWriteSignals() {
  // Blocked rather than ignored: one call for both, and the process never
  // unblocks them, so a write fails with EPIPE or EFBIG either way.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
}

bool SysGetTerminal(int descriptor, TerminalSettings* settings) {
  struct termios attributes;
  if (tcgetattr(descriptor, &attributes) != 0) return false;
  memcpy(settings->bytes, &attributes, sizeof attributes);
  return true;
}

void SysMakeRaw(TerminalSettings* settings) {
  struct termios attributes;
  memcpy(&attributes, settings->bytes, sizeof attributes);
  cfmakeraw(&attributes);
  attributes.c_lflag |= ISIG;
  memcpy(settings->bytes, &attributes, sizeof attributes);
}

bool SysInForeground(int descriptor) {
  const pid_t group = tcgetpgrp(descriptor);
  return group < 0 || group == getpgrp();
}

// ---------------------------------------------------------------------------
// Raw mode and the signals that would leave it behind.
//
// While raw mode is set, every signal whose default action ends or stops the
// process gets a handler that puts the saved settings back first. The
// handlers use only async-signal-safe calls (tcsetattr, tcgetpgrp, getpgrp,
// sigaction, sigprocmask, raise) on data written before they were installed.

namespace {

const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kGuardedCount = sizeof kEndingSignals / sizeof(int) + sizeof kStopSignals / sizeof(int);

struct RawModeGuard {
  int descriptor;
  struct termios saved;
  struct termios raw;
  volatile sig_atomic_t rawSet;
  int installed[kGuardedCount];  // signals that have a handler now
  int installedCount;
};

RawModeGuard Guard;

void GuardedSignals(sigset_t* signals) {
  sigemptyset(signals);
  for (int signal : kEndingSignals) sigaddset(signals, signal);
  for (int signal : kStopSignals) sigaddset(signals, signal);
}

struct sigaction ActionOf(void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  GuardedSignals(&action.sa_mask);  // one handler at a time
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

void RestoreAndEnd(int signal) {
  if (Guard.rawSet) tcsetattr(Guard.descriptor, TCSANOW, &Guard.saved);
  TakeWithDefaultAction(signal);
}

// Continued in the background, the run leaves the terminal to the job in
// front; raw mode comes back only in the foreground.
void RestoreAndStop(int signal) {
  const int savedErrno = errno;
  if (Guard.rawSet) tcsetattr(Guard.descriptor, TCSANOW, &Guard.saved);
  TakeWithDefaultAction(signal);
  SetAction(signal, RestoreAndStop);
  if (Guard.rawSet && SysInForeground(Guard.descriptor)) tcsetattr(Guard.descriptor, TCSANOW, &Guard.raw);
  errno = savedErrno;
}

// Gives `signal` the handler unless it was ignored, which it stays.
void InstallHandler(int signal, void (*handler)(int)) {
  const struct sigaction action = ActionOf(handler);
  struct sigaction previous;
  if (sigaction(signal, &action, &previous) != 0) return;
  if (previous.sa_handler == SIG_IGN) {
    sigaction(signal, &previous, nullptr);
    return;
  }
  Guard.installed[Guard.installedCount++] = signal;
}

}  // namespace

void SysEnterRawMode(int descriptor, const TerminalSettings& saved, const TerminalSettings& raw) {
  sigset_t guarded, previous;
  GuardedSignals(&guarded);
  sigprocmask(SIG_BLOCK, &guarded, &previous);
  Guard.descriptor = descriptor;
  memcpy(&Guard.saved, saved.bytes, sizeof Guard.saved);
  memcpy(&Guard.raw, raw.bytes, sizeof Guard.raw);
  Guard.installedCount = 0;
  tcsetattr(descriptor, TCSANOW, &Guard.raw);
  Guard.rawSet = 1;
  for (int signal : kEndingSignals) InstallHandler(signal, RestoreAndEnd);
  for (int signal : kStopSignals) InstallHandler(signal, RestoreAndStop);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void SysLeaveRawMode() {
  sigset_t guarded, previous;
  GuardedSignals(&guarded);
  sigprocmask(SIG_BLOCK, &guarded, &previous);
  if (Guard.rawSet) tcsetattr(Guard.descriptor, TCSANOW, &Guard.saved);
  Guard.rawSet = 0;
  for (int i = 0; i < Guard.installedCount; ++i) SetAction(Guard.installed[i], SIG_DFL);
  Guard.installedCount = 0;
  // A signal that came meanwhile now takes its default action.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// ---------------------------------------------------------------------------

bool SysWindowSize(int descriptor, int* columns, int* rows) {
  struct winsize size;
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool SysSameTerminal(int a, int b) {
  struct stat first, second;
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

bool SysWaitReadable(int descriptor, int milliseconds) {
  const int64_t deadline = SysMonotonicMilliseconds() + milliseconds;
  for (;;) {
    const int64_t left = deadline - SysMonotonicMilliseconds();
    if (left < 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<unsigned>(descriptor), &readable);  // musl's FD_SET computes unsigned
    struct timeval wait;
    wait.tv_sec = static_cast<time_t>(left / 1000);
    wait.tv_usec = static_cast<suseconds_t>(left % 1000 * 1000);
    const int ready = select(descriptor + 1, &readable, nullptr, nullptr, &wait);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

void SysExit(int status) { _exit(status); }
