// Arbitrary console text in arbitrary write splits on an arbitrary screen:
// the writer's cursor must stay on the screen, no write may exceed its
// buffer, and the bytes sent must stay within what the text can ask for.
#include <cstdint>
#include <cstdlib>

#include "base/run_control.h"
#include "base/text_file.h"
#include "console/console.h"

namespace {

constexpr size_t kOutputCapacity = 1024;
// The most one byte of text can become: a TAB is 8 spaces; a character on a
// one-column screen is itself and a 4-byte line end; a sequence in the text
// is at least 2 bytes and becomes at most 12 (a cursor position) or, from 3
// bytes, 16 (a colour). Each byte is sent at most once as text.
constexpr size_t kMostBytesPerByte = 8;
// The longest colour change SetTextColor sends.
constexpr size_t kMostBytesPerColour = 16;

size_t BytesSent = 0;

void CountWrite(const uint8_t*, size_t count) {
  if (count > kOutputCapacity) std::abort();
  BytesSent += count;
}

void CheckCursor() {
  const ConsoleScreen screen = ConsoleScreenNow();
  if (screen.column < 1 || screen.column > screen.columns || screen.row < 1 || screen.row > screen.rows) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // The screen: 1 to 255 columns and rows, a cursor on it, any mode (plain,
  // plain on a terminal, terminal text), in UTF-8 or not, colours or not.
  const int columns = data[0] % 255 + 1, rows = data[1] % 255 + 1;
  const ConsoleMode modes[] = {kPlainText, kPlainOnTerminal, kTerminalText};
  const ConsoleScreen screen = {.mode = modes[data[4] % 3],
                                .utf8 = (data[4] & 8) != 0,
                                .colours = (data[4] & 4) != 0,
                                .columns = columns,
                                .rows = rows,
                                .column = data[2] % columns + 1,
                                .row = data[3] % rows + 1};
  const uint8_t splitSeed = data[5];
  data += 6;
  size -= 6;
  BytesSent = 0;
  PendingIoError = 0;
  ConsoleAttach(screen, CountWrite);
  size_t at = 0;
  size_t colours = 0;
  unsigned step = splitSeed;
  while (at < size) {
    step = step * 33 + 7;
    size_t piece = step % 300 + 1;  // statements of 1 to 300 bytes, past the text buffer
    if (piece > size - at) piece = size - at;
    for (size_t i = 0; i < piece; ++i) WriteChar(0, StdOutputText, static_cast<char>(data[at + i]));
    if ((step & 1) != 0) {
      SetTextColor(static_cast<uint8_t>(step >> 4));
      ++colours;
    }
    EndWrite(StdOutputText);
    CheckCursor();
    at += piece;
  }
  ConsoleFlush();
  if (PendingIoError != 0) std::abort();  // console output never leaves an error
  if (BytesSent > kMostBytesPerByte * size + kMostBytesPerColour * colours) std::abort();
  return 0;
}
