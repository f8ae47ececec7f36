#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "base/platform.h"
#include "base/positioned_read.h"

namespace {

int Result(int value) { return value < 0 ? -errno : value; }

int OpenPath(const char* path, int flags) {
  for (;;) {
    const int descriptor = open(path, flags, 0666);
    if (descriptor >= 0 || errno != EINTR) return Result(descriptor);
  }
}

// fcntl with an int argument, made again on EINTR: the value, or -errno.
int FileControl(int descriptor, int command, int argument) {
  for (;;) {
    const int value = fcntl(descriptor, command, argument);
    if (value >= 0 || errno != EINTR) return Result(value);
  }
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return kRegularFile;
  if (S_ISFIFO(mode)) return kFifo;
  if (S_ISCHR(mode)) return kCharacterDevice;
  return kOtherFile;
}

void TakeStatus(const struct stat& found, FileStatus* status) {
  status->modified = static_cast<int64_t>(found.st_mtime);
  status->device = static_cast<uint64_t>(found.st_dev);
  status->inode = static_cast<uint64_t>(found.st_ino);
  status->deviceNumber = static_cast<uint64_t>(found.st_rdev);
  status->kind = KindOf(found.st_mode);
}

}  // namespace

int SysOpenForReading(const char* path) { return OpenPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY); }

int SysOpenForWriting(const char* path) { return OpenPath(path, O_WRONLY | O_CREAT | O_NOCTTY); }

int SysOpenForWritingWithoutWaiting(const char* path) {
  const int descriptor = OpenPath(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return descriptor;
  const int flags = FileControl(descriptor, F_GETFL, 0);
  const int error = flags < 0 ? flags : FileControl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  if (error < 0) {
    close(descriptor);
    return error;
  }
  return descriptor;
}

long SysWrite(int descriptor, const void* bytes, size_t count) {
  for (;;) {
    const ssize_t done = write(descriptor, bytes, count);
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) return -errno;
  }
}

namespace {

#ifdef __FreeBSD__
constexpr const PositionedReads& kSystemPositionedReads = kFreeBsdPositionedReads;
#else
constexpr const PositionedReads& kSystemPositionedReads = kLinuxPositionedReads;
#endif

long PreadAgainOnInterrupt(int descriptor, void* bytes, size_t count, int64_t offset) {
  for (;;) {
    const ssize_t done = pread(descriptor, bytes, count, static_cast<off_t>(offset));
    if (done >= 0) return static_cast<long>(done);
    if (errno != EINTR) return -errno;
  }
}

constexpr PositionedReadCalls kPositionedReadCalls = {SysAskTerminal, PreadAgainOnInterrupt};

}  // namespace

long SysReadAt(int descriptor, void* bytes, size_t count, int64_t offset) {
  return ReadFromAPosition(descriptor, bytes, count, offset, kSystemPositionedReads, kPositionedReadCalls);
}

int SysClose(int descriptor) { return close(descriptor) == 0 ? 0 : -errno; }

int SysFileStatus(int descriptor, FileStatus* status) {
  struct stat found;
  while (fstat(descriptor, &found) != 0) {
    if (errno != EINTR) return -errno;
  }
  TakeStatus(found, status);
  return 0;
}

int SysPathStatus(const char* path, FileStatus* status) {
  struct stat found;
  while (stat(path, &found) != 0) {
    if (errno != EINTR) return -errno;
  }
  TakeStatus(found, status);
  return 0;
}

bool PauseWithin(LockWait& wait, int (*sleep)(int milliseconds)) {
  const int left = wait.milliseconds - wait.waited;
  if (left <= 0) return false;
  const int pause = wait.nextPause < left ? wait.nextPause : left;
  const int slept = sleep(pause);
  wait.waited += slept < 1 ? 1 : (slept > 2 * pause ? 2 * pause : slept);
  if (wait.nextPause < 32) wait.nextPause *= 2;
  return true;
}

int SysSleep(int milliseconds) {
  const int64_t start = SysMonotonicMilliseconds();
  struct timespec pause;
  pause.tv_sec = static_cast<time_t>(milliseconds / 1000);
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  nanosleep(&pause, nullptr);
  return static_cast<int>(SysMonotonicMilliseconds() - start);
}

// A blocking lock request can't be bounded without a timer signal of the
// run's own: the lock is tried without waiting, again after each pause.
LockResult SysTryLockForWriting(int descriptor) {
  struct flock whole;
  memset(&whole, 0, sizeof whole);
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, length 0: to any end
  if (fcntl(descriptor, F_SETLK, &whole) == 0) return kLockTaken;
  // Held by another process (or interrupted): wait. Any other answer is
  // the system's refusal to lock this file at all.
  return errno == EACCES || errno == EAGAIN || errno == EINTR ? kLockHeld : kLockRefused;
}

LockResult LockWithin(int descriptor, LockWait& wait, LockResult (*tryLock)(int descriptor),
                      int (*sleep)(int milliseconds)) {
  for (;;) {
    const LockResult result = tryLock(descriptor);
    if (result != kLockHeld || !PauseWithin(wait, sleep)) return result;
  }
}

LockResult SysLockForWriting(int descriptor, LockWait& wait) {
  return LockWithin(descriptor, wait, SysTryLockForWriting, SysSleep);
}

TerminalAnswer SysAskTerminal(int descriptor) {
  struct termios settings;
  while (tcgetattr(descriptor, &settings) != 0) {
    if (errno == ENOTTY || errno == EBADF) return kNotTerminal;
    if (errno != EINTR) return kUnreadableTerminal;
  }
  return kTerminal;
}

bool SysIsTerminal(int descriptor) { return SysAskTerminal(descriptor) != kNotTerminal; }

// /dev/tty is a device of its own that stands for the controlling
// terminal; only the controlling terminal reports the process's session.
bool SysSameTerminal(int a, int b) {
  FileStatus first = {}, second = {};
  if (SysFileStatus(a, &first) != 0 || SysFileStatus(b, &second) != 0) return false;
  if (first.kind != kCharacterDevice || second.kind != kCharacterDevice) return false;
  if (first.deviceNumber == second.deviceNumber) return true;
  const pid_t session = getsid(0);
  return session >= 0 && tcgetsid(a) == session && tcgetsid(b) == session;
}

int SysEmptyFile(int descriptor) {
  for (;;) {
    if (ftruncate(descriptor, 0) == 0) return 0;
    if (errno != EINTR) return -errno;
  }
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
  int opened = OpenPath("/dev/null", O_RDWR | O_NOCTTY);
  if (opened < 0) opened = OpenPath("/", O_RDONLY | O_NOCTTY);
  if (opened >= 0 && opened != descriptor) close(opened);
}

}  // namespace

void SysOpenClosedStandardDescriptors() {
  // One look at all three: poll marks a descriptor that isn't open.
  struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const int marked = poll(standard, 3, 0);
  if (marked == 0) return;
  if (marked > 0) {
    for (const struct pollfd& entry : standard) {
      if ((entry.revents & POLLNVAL) != 0) HoldClosedDescriptor(entry.fd);
    }
    return;
  }
  // poll refuses more descriptors than the process may hold open (a limit
  // on open files below 3): each is then looked at on its own.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) < 0 && errno == EBADF) HoldClosedDescriptor(descriptor);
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

int SysWaitReadable(int descriptor, int milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<unsigned>(descriptor), &readable);  // musl's FD_SET computes unsigned
  struct timeval wait;
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
  const int ready = select(descriptor + 1, &readable, nullptr, nullptr, &wait);
  if (ready >= 0) return ready > 0 ? 1 : 0;
  return -errno;
}

bool SysInputWaiting(int descriptor) {
  int ready;
  while ((ready = SysWaitReadable(descriptor, 0)) == -EINTR) {
  }
  return ready != 0;
}

void SysExit(int status) { _exit(status); }

const SystemCalls kSystemCalls = {
    SysOpenForReading, SysOpenForWriting, SysOpenForWritingWithoutWaiting,
    SysWrite,          SysReadAt,         SysClose,
    SysFileStatus,     SysPathStatus,     SysEmptyFile,
    SysLockForWriting, SysSleep,          SysEnvironment,
    SysClockSeconds,
};

SystemCalls System = kSystemCalls;
