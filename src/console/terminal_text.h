// Text as it reaches a terminal: every byte through the display rule
// (display_filter.h), and where the rule says so each line end as CR LF, as
// the terminal itself sends it outside raw mode. The one place both are
// applied: the console writer's text (console.h) and a text file written to
// a terminal (terminal_file.h) pass through it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/display_filter.h"

// What a text for a terminal gets.
struct TerminalTextRule {
  bool shown;       // its bytes pass the display rule (else they go as they come)
  bool utf8;        // ... in UTF-8
  bool crLineEnds;  // each line end goes out as CR LF: the terminal the run holds raw
};

// The most bytes one call gives: the display rule's, and a CR before a LF.
constexpr size_t kMostTerminalBytes = kMostShownBytes + 1;

struct TerminalText {
  DisplayFilter display;  // the text's last character, while incomplete
  bool crLineEnds;
};

// Text for a terminal by `rule`, nothing held yet.
constexpr TerminalText FreshTerminalText(const TerminalTextRule& rule) {
  return TerminalText{FreshDisplayFilter(rule.utf8), rule.crLineEnds};
}

// Takes the next byte of text; puts the bytes that are now decided into
// `shown` (at most kMostTerminalBytes) and gives their count. The line
// feed comes last, after what the display rule held of the text before it.
size_t ShowOnTerminal(TerminalText& text, uint8_t byte, uint8_t* shown);

// The text is interrupted or ends: a character still held is judged as it
// stands. Puts its bytes into `shown` (at most kMostShownBytes).
size_t EndOnTerminal(TerminalText& text, uint8_t* shown);
