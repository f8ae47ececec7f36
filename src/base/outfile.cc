#include "base/outfile.h"

#include <errno.h>

#include "base/platform.h"
#include "base/run_files.h"

namespace {

// What one try at the outfile came to.
enum class OutfileStep : uint8_t {
  kReady,                  // open, prepared, to be written
  kThroughStandardOutput,  // the file standard output goes to
  kMoved,                  // its name names another file now: open it again
  kRefused,                // `error` says why; the file is as it was
};

struct OutfileTry {
  OutfileStep step;
  uint16_t error;
};

constexpr OutfileTry kReady = {OutfileStep::kReady, 0};

OutfileTry Refused(uint16_t error) { return OutfileTry{OutfileStep::kRefused, error}; }

// A descriptor, or -errno. Opening a FIFO for writing waits for a reader,
// which never comes when the FIFO is a segment file of the run: where a
// segment file may be a FIFO, the outfile is opened without waiting first,
// and a FIFO that has no reader is looked at by its path before the open
// that waits.
int OpenDescriptor(const char* name) {
  if (!SegmentFileMayBeFifo()) return System.openForWriting(name);
  const int result = System.openForWritingWithoutWaiting(name);
  if (result != -ENXIO) return result;
  FileStatus status;
  if (System.pathStatus(name, &status) == 0 && IsSegmentFile(status)) return -EACCES;
  return System.openForWriting(name);
}

// True when `name` still names the file of `status`.
bool StillNamed(const char* name, const FileStatus& status) {
  FileStatus now;
  return System.pathStatus(name, &now) == 0 && SameFile(now, status);
}

// A regular file is locked, looked up again by its name, and only then
// emptied: what it holds, and where it is, are only known once the lock is
// held, since another run may write it, or move it, while this one waits.
OutfileTry PrepareRegularFile(const char* name, int descriptor, const FileStatus& status, LockWait& wait) {
  switch (System.lock(descriptor, wait)) {
    case kLockHeld:
      return Refused(kErrorAccessDenied);
    case kLockTaken:
      if (!StillNamed(name, status)) return OutfileTry{OutfileStep::kMoved, 0};
      break;
    case kLockRefused:
      break;  // a file system without locks: written without one
  }
  const int result = System.emptyFile(descriptor);
  return result < 0 ? Refused(OpenErrorNumber(-result)) : kReady;
}

// The file of `status`, open as `file.descriptor`: a segment file is
// refused before standard output's file is taken.
OutfileTry Prepare(TextFile& file, LockWait& wait) {
  if (IsSegmentFile(file.status)) return Refused(kErrorAccessDenied);
  if (IsStandardOutputFile(file.status)) return OutfileTry{OutfileStep::kThroughStandardOutput, 0};
  if (MayBeStandardOutputFile(file.status)) return Refused(kErrorAccessDenied);
  if (file.status.kind == kRegularFile)
    return PrepareRegularFile(file.name, file.descriptor, file.status, wait);
  return kReady;
}

// One try: the name opened and its file looked at and prepared. Anything
// but a ready file leaves the record without a descriptor.
OutfileTry TryOutfile(TextFile& file, LockWait& wait) {
  const int descriptor = OpenDescriptor(file.name);
  if (descriptor < 0) return Refused(OpenErrorNumber(-descriptor));
  file.descriptor = descriptor;
  const int result = System.fileStatus(descriptor, &file.status);
  if (result < 0) file.status.kind = kUnknownFile;
  const OutfileTry outcome = result < 0 ? Refused(OpenErrorNumber(-result)) : Prepare(file, wait);
  if (outcome.step != OutfileStep::kReady) {
    if (!MustStayOpen(descriptor, file.status)) System.close(descriptor);
    file.descriptor = -1;
  }
  return outcome;
}

// Tries the name until its file is ready, or is standard output's, or is
// refused. A name that names another file after each lock is opened again
// after a pause, as a lock is tried again: a file system whose inode
// numbers change between two looks costs no busy loop.
void OpenByName(TextFile& file) {
  LockWait wait = NewLockWait(kLockWaitMilliseconds);
  OutfileTry outcome = TryOutfile(file, wait);
  while (outcome.step == OutfileStep::kMoved) {
    outcome = PauseWithin(wait, System.sleep) ? TryOutfile(file, wait) : Refused(kErrorAccessDenied);
  }
  if (outcome.step == OutfileStep::kRefused) {
    FailOpen(file, outcome.error);
  } else if (outcome.step == OutfileStep::kThroughStandardOutput) {
    file.descriptor = 1;  // written as the empty name writes it
  }
}

}  // namespace

void ProtectSegmentFile(const TextFile& file) {
  FileStatus status = file.status;
  if (status.kind == kUnknownFile) {
    const int result = file.name[0] == '\0' ? System.fileStatus(file.descriptor, &status)
                                            : System.pathStatus(file.name, &status);
    if (result != 0) status.kind = kUnknownFile;
  }
  if (status.kind == kUnknownFile) {
    NoteUnknownSegmentFile();
  } else {
    NoteSegmentFile(status);
  }
}

void CreateForWriting(TextFile& file) {
  if (!BeginOpen(file, kTextWriting)) return;
  if (file.nameTooLong) {
    FailOpen(file, OpenErrorNumber(ENAMETOOLONG));
  } else if (file.name[0] == '\0') {
    file.descriptor = 1;  // standard output's file
  } else {
    OpenByName(file);
  }
}
