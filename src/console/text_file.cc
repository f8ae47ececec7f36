#include "console/text_file.h"

#include <errno.h>
#include <string.h>

#include "console/platform.h"
#include "console/terminal.h"

uint16_t PendingIoError = 0;

namespace {

void OpenPlainFile(TextFile& file);
void ClosePlainFile(TextFile& file);

}  // namespace

const TextActions kPlainFileActions = {OpenPlainFile, WriteOut, nullptr, ClosePlainFile};
const TextActions kStandardTextActions = {OpenPlainFile, WriteOut, WriteOut, ClosePlainFile};

uint16_t OpenErrorNumber(int systemError) {
  switch (systemError) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case ENFILE:
    case EMFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EEXIST:
    case EROFS:
      return kErrorAccessDenied;
    case EBADF:
      return kErrorInvalidDescriptor;
    case EINTR:
    case EIO:
    case EAGAIN:
    case ENOSPC:
    case EPIPE:
      return kErrorWriteFailed;
    case ETXTBSY:
      return kErrorFileBusy;
    case ENOMEM:
    case EFAULT:
      return kErrorNoMemory;
    case EINVAL:
      return kErrorInvalidArgument;
    default:
      // Every other refusal (a directory opened for writing, EPERM, ENXIO,
      // EFBIG, EOVERFLOW, ENOLCK, ...) is an access the system denied: the
      // open fails visibly instead of seeming to succeed without a descriptor.
      return kErrorAccessDenied;
  }
}

namespace {

// The new and the old segment file of a run.
constexpr int kMaxProtectedFiles = 2;
FileStatus ProtectedFiles[kMaxProtectedFiles];
int ProtectedCount = 0;

// Only a regular file or a FIFO can be a segment file's victim: terminals
// and other devices are not compared.
bool CanBeProtected(const FileStatus& status) { return status.kind == kRegularFile || status.kind == kFifo; }

bool IsProtected(const FileStatus& status) {
  if (!CanBeProtected(status)) return false;
  for (int i = 0; i < ProtectedCount; ++i) {
    if (ProtectedFiles[i].device == status.device && ProtectedFiles[i].inode == status.inode) return true;
  }
  return false;
}

bool ProtectingAFifo() {
  for (int i = 0; i < ProtectedCount; ++i) {
    if (ProtectedFiles[i].kind == kFifo) return true;
  }
  return false;
}

// A descriptor, or -errno. Opening a FIFO for writing waits for a reader,
// which never comes when the FIFO is a segment file of the run: with one of
// those protected, the outfile is opened without waiting first, and a FIFO
// that has no reader is looked at by its path before the open that waits.
int OpenOutfile(const char* name) {
  if (!ProtectingAFifo()) return SysOpenForWriting(name);
  const int result = SysOpenForWritingWithoutWaiting(name);
  if (result != -ENXIO) return result;
  FileStatus status;
  if (SysPathStatus(name, &status) == 0 && IsProtected(status)) return -EACCES;
  return SysOpenForWriting(name);
}

// A protected file is refused and a regular file is locked before it is
// emptied; its content stays as it was when any step fails. Other kinds are
// used as they are: a FIFO or a terminal has nothing to empty.
uint16_t PrepareForWriting(TextFile& file, int descriptor) {
  FileStatus status;
  int result = SysFileStatus(descriptor, &status);
  if (result < 0) return OpenErrorNumber(-result);
  if (IsProtected(status)) return kErrorAccessDenied;
  if (status.kind == kCharacterDevice) file.shown = IsTerminal(descriptor);
  if (status.kind != kRegularFile) return 0;
  // What the file holds is only known once the lock is held: another run
  // may write it while this one waits.
  result = SysLockForWriting(descriptor, kLockWaitMilliseconds);
  if (result == 0) result = SysEmptyFile(descriptor);
  return result < 0 ? OpenErrorNumber(-result) : 0;
}

void OpenPlainFile(TextFile& file) {
  file.descriptor = -1;
  file.actions = &kPlainFileActions;
  if (file.nameTooLong) {
    PendingIoError = OpenErrorNumber(ENAMETOOLONG);
    return;
  }
  const bool reading = file.mode == kTextReading;
  if (file.name[0] == '\0') {
    // An empty name stands for the standard input or output.
    file.descriptor = reading ? 0 : 1;
    if (!reading) file.shown = IsTerminal(1);
    return;
  }
  const int result = reading ? SysOpenWithoutWaiting(file.name) : OpenOutfile(file.name);
  if (result < 0) {
    PendingIoError = OpenErrorNumber(-result);
    return;
  }
  const uint16_t refused = reading ? 0 : PrepareForWriting(file, result);
  if (refused != 0) {
    SysClose(result);
    PendingIoError = refused;
    return;
  }
  file.descriptor = result;
}

void ClosePlainFile(TextFile& file) {
  SysClose(file.descriptor);
  file.descriptor = -1;
}

bool IsOpen(const TextFile& file) { return file.mode == kTextReading || file.mode == kTextWriting; }

void Open(TextFile& file, TextMode mode) {
  if (PendingIoError != 0) return;
  if (file.mode == kTextUnassigned) {
    PendingIoError = kErrorNotAssigned;
    return;
  }
  if (IsOpen(file)) {
    CloseText(file);
    if (PendingIoError != 0) return;
  }
  file.mode = mode;
  file.fill = 0;
  file.actions->open(file);
  if (PendingIoError != 0) file.mode = kTextClosed;
}

// Sets the error for writing to a file that is not open for writing.
bool ReadyForWriting(const TextFile& file) {
  if (file.mode == kTextWriting) return true;
  PendingIoError = file.mode == kTextReading ? kErrorNotOpenForOutput : kErrorNotOpen;
  return false;
}

// Fills the buffer and hands it to the transfer action as often as needed.
// A buffer filled exactly stays full: its write-out comes with the next byte.
// Once a transfer fails the rest of the statement is dropped, so a file never
// gets bytes that come after a lost piece.
void PutBytes(TextFile& file, const char* bytes, size_t count) {
  while (count > kTextBufferSize - file.fill) {
    const size_t room = kTextBufferSize - file.fill;
    memcpy(file.buffer + file.fill, bytes, room);
    file.fill = kTextBufferSize;
    bytes += room;
    count -= room;
    file.actions->transfer(file);
    if (PendingIoError != 0) return;
  }
  memcpy(file.buffer + file.fill, bytes, count);
  file.fill += static_cast<uint32_t>(count);
}

// One write call; a failed or short one leaves 101 pending.
void WriteAll(const TextFile& file, const uint8_t* bytes, size_t count) {
  if (count > 0 && SysWrite(file.descriptor, bytes, count) != static_cast<long>(count)) {
    PendingIoError = kErrorWriteFailed;
  }
}

// A character of a terminal's text still incomplete when the text ends is
// judged as it stands.
void WriteOutHeldCharacter(TextFile& file) {
  if (!file.shown || PendingIoError != 0) return;
  uint8_t shown[kMostShownBytes];
  WriteAll(file, shown, EndShownText(file.display, shown));
}

void PutBlanks(TextFile& file, int count) {
  static const char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0 && PendingIoError == 0) {
    const int piece = count < 32 ? count : 32;
    PutBytes(file, kBlanks, static_cast<size_t>(piece));
    count -= piece;
  }
}

}  // namespace

void AssignText(TextFile& file, const char* name) {
  const size_t length = strlen(name);
  file.descriptor = -1;
  file.mode = kTextClosed;
  file.fill = 0;
  file.actions = &kPlainFileActions;
  file.shown = false;
  file.display = kFreshDisplayFilter;
  file.nameTooLong = length >= kTextNameCapacity;
  const size_t kept = file.nameTooLong ? 0 : length;
  memcpy(file.name, name, kept);
  file.name[kept] = '\0';
}

void OpenForReading(TextFile& file) { Open(file, kTextReading); }

void ProtectFile(const FileStatus& status) {
  if (ProtectedCount < kMaxProtectedFiles) {
    ProtectedFiles[ProtectedCount++] = status;
  } else if (PendingIoError == 0) {
    PendingIoError = kErrorTooManyOpenFiles;
  }
}

void CreateForWriting(TextFile& file) { Open(file, kTextWriting); }

void CloseText(TextFile& file) {
  if (PendingIoError != 0) return;
  if (!IsOpen(file)) {
    PendingIoError = kErrorNotOpen;
    return;
  }
  if (file.mode == kTextWriting) {
    file.actions->transfer(file);
    WriteOutHeldCharacter(file);
  }
  // The standard descriptors stay open for the rest of the run.
  if (file.descriptor < 0 || file.descriptor > 2) file.actions->close(file);
  file.mode = kTextClosed;
  file.fill = 0;
}

void WriteText(int width, TextFile& file, const ShortText& text) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBlanks(file, width - text.length);
  if (PendingIoError == 0) PutBytes(file, text.chars, text.length);
}

void WriteChar(int width, TextFile& file, char c) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBlanks(file, width - 1);
  // Unlike text, a single character never fills the buffer's last byte: at
  // 255 waiting bytes they go out first. So VORLANT's comma after a line of
  // 255 characters leaves in a write of its own, the line before it (the
  // write calls of the outfile are 255 and 2 bytes, not 256 and 1).
  if (PendingIoError == 0 && file.fill >= kTextBufferSize - 1) file.actions->transfer(file);
  if (PendingIoError == 0) file.buffer[file.fill++] = static_cast<uint8_t>(c);
}

void EndWrite(TextFile& file) {
  if (file.actions != nullptr && file.actions->endStatement != nullptr) {
    file.actions->endStatement(file);
  }
}

void EndLine(TextFile& file) {
  if (PendingIoError != 0 || !ReadyForWriting(file)) return;
  PutBytes(file, "\n", 1);
  if (PendingIoError == 0) EndWrite(file);
}

void WriteOut(TextFile& file) {
  const uint32_t waiting = file.fill;
  file.fill = 0;
  // While an error is pending every file operation is idle: the bytes go.
  if (waiting == 0 || PendingIoError != 0) return;
  if (file.shown) {
    uint8_t shown[kTextBufferSize + kMostShownBytes];
    size_t count = 0;
    for (uint32_t i = 0; i < waiting; ++i) count += ShowByte(file.display, file.buffer[i], shown + count);
    WriteAll(file, shown, count);
    return;
  }
  WriteAll(file, file.buffer, waiting);
}

void ResetTextFileState() {
  PendingIoError = 0;
  ProtectedCount = 0;
}

uint16_t TakeIoError() {
  const uint16_t number = PendingIoError;
  PendingIoError = 0;
  return number;
}
