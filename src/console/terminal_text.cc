#include "console/terminal_text.h"

namespace {

// A buffer's bytes as a terminal gets them: a CR before each LF at most,
// and what the display rule held of the text before.
constexpr size_t kMostShownPerBuffer = 2 * static_cast<size_t>(kTextBufferSize) + kMostShownBytes;

// The outfile's text, while it is written to a terminal.
TerminalText FileText;

void WriteOutShown(TextFile& file) {
  const uint32_t waiting = file.fill;
  file.fill = 0;
  // While an error is pending every file operation is idle: the bytes go.
  if (waiting == 0 || PendingIoError != 0) return;
  uint8_t shown[kMostShownPerBuffer];
  size_t count = 0;
  for (uint32_t i = 0; i < waiting; ++i) count += ShowOnTerminal(FileText, file.buffer[i], shown + count);
  WriteBytes(file, shown, count);
}

// cppcheck-suppress constParameter ; a text file's action, of the actions' type
void WriteOutHeld(TextFile& file) {
  if (PendingIoError != 0) return;
  uint8_t shown[kMostShownBytes];
  WriteBytes(file, shown, EndOnTerminal(FileText, shown));
}

const TextActions kTerminalTextActions = {WriteOutShown, nullptr, WriteOutHeld};

}  // namespace

size_t ShowOnTerminal(TerminalText& text, uint8_t byte, uint8_t* shown) {
  size_t count = ShowByte(text.display, byte, shown);
  if (text.crLineEnds && byte == '\n' && count > 0) {
    shown[count - 1] = '\r';
    shown[count++] = '\n';
  }
  return count;
}

size_t EndOnTerminal(TerminalText& text, uint8_t* shown) { return EndShownText(text.display, shown); }

void WriteAsTerminalText(TextFile& file, const TerminalTextRule& rule) {
  FileText = FreshTerminalText(rule);
  file.actions = &kTerminalTextActions;
}
