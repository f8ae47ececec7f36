// The console session: what a run does with its standard output before the
// first console text and after the last, and to the outfile's text where
// that is a terminal. It gathers the facts about standard output and the
// run through the tables of calls, does what the decision of
// console_decision.h asks (the turn, raw mode, the cursor question) and
// sets the writer (console.h) up on it.
#pragma once

#include "base/text_file.h"

// The bounds of the session's waits, and the model screen of plain text.
constexpr int kReplyWaitMilliseconds = 1000;  // the cursor answer, whole
constexpr int kTurnWaitMilliseconds = 2000;   // the run's turn on a shared terminal
constexpr int kPlainColumns = 80;
constexpr int kPlainRows = 25;
// A terminal's window counts as its size up to this, either way: the
// model's column and row are 8-bit. A larger one counts as unreported.
constexpr int kLargestScreen = 255;

// Start step: takes over the standard output text and starts the console
// on descriptor 1 as decided. With raw mode set, it asks the terminal where
// its cursor is (ESC[6n, written to descriptor 0, the reply read from
// descriptor 1 within kReplyWaitMilliseconds) where the decision says so.
void ConsoleStartup();

// Finish step: writes out what is pending and puts back what raw mode
// changed. The colour in force stays as it is.
void ConsoleShutdown();

// The outfile, just opened for writing in `file`: where it is a terminal,
// its text goes out as the same decision says (terminal_text.h).
void ConsoleTakeOutfile(TextFile& file);
