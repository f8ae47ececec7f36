// The console session: what a run does with its standard output before the
// first console text and after the last, and to the outfile's text where
// that is a terminal. It gathers the facts about standard output and the
// run through the tables of calls, does what the decision of
// console_decision.h asks (the turn, raw mode, the cursor question) and
// sets the writer (console.h) up on it.
#pragma once

#include "base/text_file.h"

// Start step: takes over the standard output text and starts the console
// on descriptor 1 as decided. With raw mode set, it asks the terminal where
// its cursor is (ESC[6n, written to descriptor 0, the reply read from
// descriptor 1 within 1000 ms) where the decision says so.
void ConsoleStartup();

// Finish step: writes out what is pending and puts back what raw mode
// changed. The colour in force stays as it is.
void ConsoleShutdown();

// The outfile, just opened for writing in `file`: where it is a terminal,
// its text goes out as the same decision says (terminal_text.h).
void ConsoleTakeOutfile(TextFile& file);
