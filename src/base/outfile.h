// The outfile: created, or emptied when it exists, and opened for writing,
// by rules that keep every other file whole and runs that write one file
// apart:
//   - a regular file or a FIFO that is one of the run's segment files
//     (run_files.h) is refused with access denied, the file left as it was,
//     a FIFO without waiting for a reader;
//   - the file standard output goes to (a regular file or a FIFO) is
//     written through descriptor 1, as the empty name writes it: nothing
//     emptied, nothing closed;
//   - another regular file is emptied only once this process holds a write
//     lock on it and its name still names it, so runs that write one file
//     at the same time leave one whole text in it, and a file moved away
//     meanwhile keeps what it held (the name is opened and locked again,
//     after a pause). Another process's lock, and the name's moves, are
//     waited for at most kLockWaitMilliseconds of pauses in all, then access
//     is denied and the file left as it was. Where the file system takes no
//     lock, the file is written without one;
//   - where standard output's status couldn't be read and it is no
//     terminal, any regular file or FIFO may be its file: refused with
//     access denied, the file left as it was;
//   - a terminal or another device is opened as it is (what a terminal's
//     text gets is the console's to say: console/console_session.h).
#pragma once

#include "base/text_file.h"

constexpr int kLockWaitMilliseconds = 10000;

// Keeps the segment file open in `file` from being the outfile, by the
// status its open read. When that status couldn't be read, the file is
// looked at again by its name; when its identity still can't be had, no
// regular file or FIFO is opened as the outfile for the rest of the run,
// since any of them could be it.
void ProtectSegmentFile(const TextFile& file);

// Opens the named outfile by the rules above; the empty name is descriptor
// 1. A failure leaves the record closed with descriptor -1 and the error
// pending; a failure after the file was created (its status, emptying)
// leaves the new empty file behind.
void CreateForWriting(TextFile& file);
