// The console session: what a run does with its standard output before the
// first console text and after the last. It finds out what descriptor 1 is
// and sets the writer (console.h) up for it:
//   - not a terminal (a file, a pipe, closed): plain text, with no sequences
//     of the writer's own;
//   - a terminal the run is in the background of, one whose TERM is dumb,
//     or one whose turn (terminal.h) another run held for 2 s: the same
//     plain text under the display rule, with no raw mode and no query;
//   - otherwise terminal mode: the run's turn on the terminal, held to the
//     run's end, raw mode for the length of the run, the cursor-position
//     query, colour unless NO_COLOR is set and not empty.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Start step: takes over the standard input and output texts and starts the
// console on descriptor 1 as above. In terminal mode it asks the terminal
// where its cursor is (ESC[6n, written to descriptor 0, the reply read from
// descriptor 1 within 1000 ms) when descriptors 0 and 1 are the same
// terminal, descriptor 1 can be read, and no typed input is waiting.
void ConsoleStartup();

// Finish step: writes out what is pending and puts back what raw mode
// changed. The colour in force stays as it is.
void ConsoleShutdown();

// Reads a cursor-position reply ESC[r;cR out of `bytes`; false when it holds
// none or the column comes out as 0. Values are taken modulo 256.
bool ParsePositionReply(const uint8_t* bytes, size_t count, int* column, int* row);
