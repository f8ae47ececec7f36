// A text file written to a terminal: its bytes go out as text for a
// terminal (terminal_text.h), and on the terminal the run holds raw the
// rows they take count in the console writer's screen, so that the
// writer's next line starts where the cursor is.
#pragma once

#include "base/text_file.h"
#include "console/terminal_text.h"

// From now on the text of `file`, open for writing, goes out by `rule`:
// each buffer in one write call, and at the close what the display rule
// still held. The run writes one such file, its outfile.
void WriteAsTerminalText(TextFile& file, const TerminalTextRule& rule);
