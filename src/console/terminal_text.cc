/*
 * Passes text bytewise through the display filter, widening line ends on request.
 */
#include "console/terminal_text.h"

size_t ShowOnTerminal(TerminalText& text, uint8_t byte, uint8_t* shown) {
  size_t count = ShowByte(text.display, byte, shown);
  if (text.crLineEnds && byte == '\n' && count > 0) {
    // The CR overwrites the LF put last; a count of 1 becomes 2.
    shown[count - 1] = '\r';
    shown[count++] = '\n';
  }
  return count;
}

size_t EndOnTerminal(TerminalText& text, uint8_t* shown) { return EndShownText(text.display, shown); }
