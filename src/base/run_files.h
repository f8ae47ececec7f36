// The files a run must know again wherever it meets them, each known by the
// one status read of it:
//   - its segment files, which the outfile may not overwrite;
//   - the file standard output goes to, which the outfile writes through
//     descriptor 1 when it names that file;
//   - the terminal it holds its turn through (console/terminal_turn.h), no
//     descriptor of which may be closed before the run ends: closing any
//     descriptor of a file drops the process's locks on it.
// Only a regular file or a FIFO can be a segment file's victim or standard
// output's file for the outfile: terminals and other devices are not
// compared.
#pragma once

#include "base/platform.h"

// Forgets everything, for a new run. StartRun calls it.
void ResetRunFiles();

// Notes a segment file of the run, of status `status`. A run has two at
// most, the new and the old one.
void NoteSegmentFile(const FileStatus& status);

// Notes a segment file whose identity couldn't be had: every regular file
// and FIFO may be it from now on.
void NoteUnknownSegmentFile();

// Notes descriptor 1's file, of status `status` (kind kUnknownFile when it
// couldn't be read), and what the terminal question said of it.
void NoteStandardOutput(const FileStatus& status, TerminalAnswer answer);

// Notes that the run holds its turn on the terminal of descriptor 1.
void NoteTurnHeld();

// True when a file of status `status` is a segment file of the run, or may
// be one.
bool IsSegmentFile(const FileStatus& status);

// True when a segment file may be a FIFO (one is, or one is unknown).
bool SegmentFileMayBeFifo();

// True when a file of status `status` is the regular file or FIFO that
// standard output goes to.
bool IsStandardOutputFile(const FileStatus& status);

// True when a file of status `status` may be standard output's file
// without being known as it: standard output's status couldn't be read and
// it is not a terminal, and the file is a regular file or a FIFO.
bool MayBeStandardOutputFile(const FileStatus& status);

// True when `descriptor`, of the file of status `status`, must stay open
// for the rest of the run: a standard descriptor, or a descriptor of the
// terminal the run holds its turn through. A file whose status couldn't be
// read stays open while a turn is held: it may be that terminal.
bool MustStayOpen(int descriptor, const FileStatus& status);
