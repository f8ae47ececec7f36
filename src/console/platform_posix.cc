#include "console/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

void SysExit(int status) { _exit(status); }
