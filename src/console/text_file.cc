#include "console/text_file.h"

#include <errno.h>
#include <string.h>

#include "console/platform.h"
#include "console/terminal.h"

uint16_t PendingIoError = 0;

FileSystemCalls TextFileSystem = kSystemFileCalls;

namespace {

void OpenPlainFile(TextFile& file);
void WriteOut(TextFile& file);
void ClosePlainFile(TextFile& file);

}  // namespace

const TextActions kPlainFileActions = {OpenPlainFile, WriteOut, nullptr, ClosePlainFile};
const TextActions kStandardTextActions = {OpenPlainFile, WriteOut, WriteOut, ClosePlainFile};

namespace {

// The error number for a failed open with system error `systemError`.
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
      // EFBIG, EOVERFLOW, ...) is an access the system denied: the open
      // fails visibly instead of seeming to succeed without a descriptor.
      return kErrorAccessDenied;
  }
}

// The new and the old segment file of a run.
constexpr int kMaxProtectedFiles = 2;
FileStatus ProtectedFiles[kMaxProtectedFiles];
int ProtectedCount = 0;
// A segment file whose identity couldn't be had: it could be any file.
bool EveryFileProtected = false;

// The file standard output goes to; kind kUnknownFile while unknown.
FileStatus StandardOutput;

// Only a regular file or a FIFO can be a segment file's victim, or be
// written through standard output: terminals and other devices are not
// compared.
bool Comparable(const FileStatus& status) { return status.kind == kRegularFile || status.kind == kFifo; }

bool SameFile(const FileStatus& a, const FileStatus& b) { return a.device == b.device && a.inode == b.inode; }

bool IsProtected(const FileStatus& status) {
  if (!Comparable(status)) return false;
  if (EveryFileProtected) return true;
  for (int i = 0; i < ProtectedCount; ++i) {
    if (SameFile(ProtectedFiles[i], status)) return true;
  }
  return false;
}

bool IsStandardOutput(const FileStatus& status) {
  return Comparable(status) && StandardOutput.kind == status.kind && SameFile(StandardOutput, status);
}

bool ProtectingAFifo() {
  if (EveryFileProtected) return true;
  for (int i = 0; i < ProtectedCount; ++i) {
    if (ProtectedFiles[i].kind == kFifo) return true;
  }
  return false;
}

// Closes a descriptor of the run's own, unless closing it would end the
// run's turn on the terminal; its result, or 0.
int CloseDescriptor(int descriptor) {
  if (descriptor < 0 || KeepsTheTurn(descriptor)) return 0;
  return TextFileSystem.close(descriptor);
}

// A descriptor, or -errno. Opening a FIFO for writing waits for a reader,
// which never comes when the FIFO is a segment file of the run: with one of
// those protected, the outfile is opened without waiting first, and a FIFO
// that has no reader is looked at by its path before the open that waits.
int OpenOutfileDescriptor(const char* name) {
  if (!ProtectingAFifo()) return SysOpenForWriting(name);
  const int result = SysOpenForWritingWithoutWaiting(name);
  if (result != -ENXIO) return result;
  FileStatus status;
  if (TextFileSystem.pathStatus(name, &status) == 0 && IsProtected(status)) return -EACCES;
  return SysOpenForWriting(name);
}

// Text for a terminal passes the display rule, in the locale's characters.
void ShowOnTerminalIf(TextFile& file, bool terminal) {
  file.shown = terminal;
  if (terminal) file.display = FreshDisplayFilter(LocaleIsUtf8());
}

// The empty name's file: the standard input, or the standard output. Only
// a character device can be a terminal; where standard output's kind is not
// known, the terminal question decides.
void UseStandardDescriptor(TextFile& file) {
  const bool reading = file.mode == kTextReading;
  file.descriptor = reading ? 0 : 1;
  const bool device = StandardOutput.kind == kCharacterDevice || StandardOutput.kind == kUnknownFile;
  if (!reading) ShowOnTerminalIf(file, device && IsTerminal(1));
}

// True when `name` still names the file of `status`.
bool StillNamed(const char* name, const FileStatus& status) {
  FileStatus now;
  return TextFileSystem.pathStatus(name, &now) == 0 && SameFile(now, status);
}

// What the opened outfile `descriptor` (of `status`), neither a segment file
// nor standard output's file, needs before it is written; 0, or an error
// number with the file left as it was. A regular
// file is locked, looked up again by its name (kRetry when the name names
// another file now) and only then emptied.
constexpr uint16_t kRetry = 0xFFFF;
uint16_t PrepareOutfile(TextFile& file, int descriptor, const FileStatus& status, LockWait& wait) {
  if (status.kind == kCharacterDevice) ShowOnTerminalIf(file, IsTerminal(descriptor));
  if (status.kind != kRegularFile) return 0;
  switch (TextFileSystem.lock(descriptor, wait)) {
    case kLockHeld:
      return kErrorAccessDenied;
    case kLockTaken:
      // What the file holds, and where it is, are only known once the lock
      // is held: another run may write it, or move it, while this one waits.
      if (!StillNamed(file.name, status)) return kRetry;
      break;
    case kLockRefused:
      break;  // a file system without locks: written without one
  }
  const int result = SysEmptyFile(descriptor);
  return result < 0 ? OpenErrorNumber(-result) : 0;
}

// Opens the outfile, until its name names the file it locked.
void OpenOutfile(TextFile& file) {
  LockWait wait = NewLockWait(kLockWaitMilliseconds);
  for (;;) {
    const int descriptor = OpenOutfileDescriptor(file.name);
    if (descriptor < 0) {
      PendingIoError = OpenErrorNumber(-descriptor);
      return;
    }
    FileStatus status;
    const int result = SysFileStatus(descriptor, &status);
    uint16_t refused = result < 0 ? OpenErrorNumber(-result) : 0;
    // A segment file is refused before standard output's file is taken.
    if (refused == 0 && IsProtected(status)) refused = kErrorAccessDenied;
    if (refused == 0 && IsStandardOutput(status)) {
      // Written as the empty name writes it; a file or a FIFO is no
      // terminal, so there is nothing to show by the display rule.
      CloseDescriptor(descriptor);
      file.descriptor = 1;
      return;
    }
    if (refused == 0) refused = PrepareOutfile(file, descriptor, status, wait);
    if (refused == 0) {
      file.descriptor = descriptor;
      return;
    }
    CloseDescriptor(descriptor);
    // Opened again after a pause, as a lock is tried again: a file system
    // whose inode numbers change between two looks costs no busy loop.
    const int pause = refused == kRetry ? TakePause(wait) : 0;
    if (pause == 0) {
      PendingIoError = refused == kRetry ? kErrorAccessDenied : refused;
      return;
    }
    TextFileSystem.sleep(pause);
  }
}

void OpenPlainFile(TextFile& file) {
  file.descriptor = -1;
  file.actions = &kPlainFileActions;
  if (file.nameTooLong) {
    PendingIoError = OpenErrorNumber(ENAMETOOLONG);
  } else if (file.name[0] == '\0') {
    UseStandardDescriptor(file);
  } else if (file.mode == kTextWriting) {
    OpenOutfile(file);
  } else {
    const int result = SysOpenForReading(file.name);
    if (result < 0) {
      PendingIoError = OpenErrorNumber(-result);
    } else {
      file.descriptor = result;
    }
  }
}

// A file system that reports a failed write only when the file is closed
// (network and FUSE file systems) reports it here.
void ClosePlainFile(TextFile& file) {
  const int result = CloseDescriptor(file.descriptor);
  file.descriptor = -1;
  if (result < 0 && result != -EINTR && file.mode == kTextWriting && PendingIoError == 0) {
    PendingIoError = kErrorWriteFailed;
  }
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

// The standard write-out: one write call with every waiting byte (on a
// terminal, as the display rule shows them); a failed or short write leaves
// 101 pending. The buffer is emptied in every case.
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

}  // namespace

void AssignText(TextFile& file, const char* name) {
  const size_t length = strlen(name);
  file.descriptor = -1;
  file.mode = kTextClosed;
  file.fill = 0;
  file.actions = &kPlainFileActions;
  file.shown = false;
  file.display = FreshDisplayFilter(false);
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

void ProtectSegmentFile(const TextFile& file, const FileStatus& status) {
  FileStatus again = status;
  if (again.kind == kUnknownFile) {
    const int result = file.name[0] == '\0' ? SysFileStatus(file.descriptor, &again)
                                            : TextFileSystem.pathStatus(file.name, &again);
    if (result != 0) again.kind = kUnknownFile;
  }
  if (again.kind == kUnknownFile) {
    EveryFileProtected = true;
  } else {
    ProtectFile(again);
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

void NoteStandardOutput(const FileStatus& status) { StandardOutput = status; }

void ResetTextFileState() {
  PendingIoError = 0;
  ProtectedCount = 0;
  EveryFileProtected = false;
  StandardOutput.kind = kUnknownFile;
}

uint16_t TakeIoError() {
  const uint16_t number = PendingIoError;
  PendingIoError = 0;
  return number;
}
