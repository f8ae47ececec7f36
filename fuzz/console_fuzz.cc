// Arbitrary console text in arbitrary write splits on an arbitrary screen:
// every cursor movement the writer sends must stay on the screen, no write
// may exceed its buffer, and the bytes sent must stay within what the text
// can ask for.
#include <cstdint>
#include <cstdlib>
#include <string>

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

std::string Sent;
ConsoleScreen Screen;

// The number of a sequence's parameters at `at`, up to its end or a ';'.
int Number(const uint8_t* bytes, size_t count, size_t& at) {
  int value = 0;
  while (at < count && bytes[at] >= '0' && bytes[at] <= '9') value = value * 10 + (bytes[at++] - '0');
  return value;
}

// On a terminal the display rule turns every ESC of the text into '?', so
// each ESC sent is the writer's own: a movement must stay on the screen.
void CheckMovements(const uint8_t* bytes, size_t count) {
  if (Screen.mode != kTerminalText) return;
  for (size_t at = 0; at + 1 < count; ++at) {
    if (bytes[at] != 0x1b || bytes[at + 1] != '[') continue;
    at += 2;
    const int first = Number(bytes, count, at);
    int second = 0;
    if (at < count && bytes[at] == ';') second = Number(bytes, count, ++at);
    while (at < count && (bytes[at] == ';' || (bytes[at] >= '0' && bytes[at] <= '9'))) ++at;  // a rendition's
    if (at >= count) std::abort();  // a sequence the writer never finished
    const uint8_t final = bytes[at];
    const bool onScreen = (final == 'H' && first <= Screen.rows && second <= Screen.columns) ||
                          ((final == 'A' || final == 'B') && first >= 1 && first < Screen.rows) ||
                          ((final == 'C' || final == 'D') && first >= 1 && first < Screen.columns) ||
                          final == 'm' || final == 'J' || final == 'K';
    if (!onScreen) std::abort();
  }
}

void RecordWrite(const uint8_t* bytes, size_t count) {
  if (count > kOutputCapacity) std::abort();
  Sent.append(reinterpret_cast<const char*>(bytes), count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  // The screen: 1 to 255 columns and rows, a cursor on it, any mode (plain,
  // plain on a terminal, terminal text), in UTF-8 or not, colours or not.
  const int columns = data[0] % 255 + 1, rows = data[1] % 255 + 1;
  const ConsoleMode modes[] = {kPlainText, kPlainOnTerminal, kTerminalText};
  Screen = {.mode = modes[data[4] % 3],
            .utf8 = (data[4] & 8) != 0,
            .colours = (data[4] & 4) != 0,
            .columns = columns,
            .rows = rows,
            .column = data[2] % columns + 1,
            .row = data[3] % rows + 1};
  const uint8_t splitSeed = data[5];
  data += 6;
  size -= 6;
  Sent.clear();
  PendingIoError = 0;
  ConsoleAttach(Screen, RecordWrite);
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
    at += piece;
  }
  ConsoleFlush();
  if (PendingIoError != 0) std::abort();  // console output never leaves an error
  if (Sent.size() > kMostBytesPerByte * size + kMostBytesPerColour * colours) std::abort();
  CheckMovements(reinterpret_cast<const uint8_t*>(Sent.data()), Sent.size());
  return 0;
}
