// The console session: what a run does with its standard output before the
// first console text and after the last. It finds out what descriptor 1 is
// and decides, once, how the writer (console.h) writes there:
//   - not a terminal (a file, a pipe, closed): plain text, with no sequences
//     of the writer's own;
//   - a terminal the run doesn't command: one that isn't its controlling
//     terminal, one it is in the background of, one whose TERM is dumb, one
//     whose settings can't be read, or one whose turn (terminal_turn.h)
//     another run held for 2 s: plain text under the display rule, with no
//     raw mode and no query;
//   - otherwise terminal text: the run's turn on the terminal, held to the
//     run's end, raw mode for the length of the run, the cursor-position
//     query, colour unless NO_COLOR is set and not empty.
// On a terminal, the locale says whether its characters are UTF-8.
#pragma once

// Start step: takes over the standard output text and starts the console
// on descriptor 1 as above. With raw mode set, it asks the terminal where
// its cursor is (ESC[6n, written to descriptor 0, the reply read from
// descriptor 1 within 1000 ms) when descriptors 0 and 1 are the same
// terminal, descriptor 1 can be read, and no typed input is waiting.
void ConsoleStartup();

// Finish step: writes out what is pending and puts back what raw mode
// changed. The colour in force stays as it is.
void ConsoleShutdown();
