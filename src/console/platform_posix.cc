#include <errno.h>
#include <fcntl.h>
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

int SysOpenForReading(const char* path) {
  const int descriptor = open(path, O_RDONLY);
  return descriptor < 0 ? -errno : descriptor;
}

int SysCreateForWriting(const char* path) {
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return descriptor < 0 ? -errno : descriptor;
}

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

bool SysModificationTime(int descriptor, int64_t* seconds) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return false;
  *seconds = static_cast<int64_t>(status.st_mtime);
  return true;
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

const char* SysEnvironment(const char* name) { return getenv(name); }

void SysOpenClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // open(2) hands out the lowest free number, which is this one.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

bool SysGetTerminal(int descriptor, TerminalSettings* settings) {
  struct termios attributes;
  if (tcgetattr(descriptor, &attributes) != 0) return false;
  memcpy(settings->bytes, &attributes, sizeof attributes);
  return true;
}

void SysSetTerminal(int descriptor, const TerminalSettings& settings) {
  struct termios attributes;
  memcpy(&attributes, settings.bytes, sizeof attributes);
  tcsetattr(descriptor, TCSANOW, &attributes);
}

void SysMakeRaw(TerminalSettings* settings) {
  struct termios attributes;
  memcpy(&attributes, settings->bytes, sizeof attributes);
  cfmakeraw(&attributes);
  memcpy(settings->bytes, &attributes, sizeof attributes);
}

bool SysWindowSize(int descriptor, int* columns, int* rows) {
  struct winsize size;
  if (ioctl(descriptor, TIOCGWINSZ, &size) != 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool SysIsTerminal(int descriptor) { return isatty(descriptor) == 1; }

namespace {

int64_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

bool SysWaitReadable(int descriptor, int milliseconds) {
  const int64_t deadline = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    const int64_t left = deadline - MonotonicMilliseconds();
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
