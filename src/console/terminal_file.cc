#include "console/terminal_file.h"

#include "console/console.h"
#include "console/terminal_text.h"

namespace {

// A buffer's bytes as a terminal gets them: a CR before each LF at most,
// and what the display rule held of the text before.
constexpr size_t kMostShownPerBuffer = 2 * static_cast<size_t>(kTextBufferSize) + kMostShownBytes;

// The outfile's text, while it is written to a terminal.
TerminalText FileText;

// One write of the bytes the terminal gets; on the terminal the run holds
// raw, the writer's screen follows them.
void Send(const TextFile& file, const uint8_t* shown, size_t count) {
  WriteBytes(file, shown, count);
  if (FileText.crLineEnds && PendingIoError == 0) ConsoleFollowText(shown, count);
}

void WriteOutShown(TextFile& file) {
  const uint32_t waiting = file.fill;
  file.fill = 0;
  // While an error is pending every file operation is idle: the bytes go.
  if (waiting == 0 || PendingIoError != 0) return;
  uint8_t shown[kMostShownPerBuffer];
  size_t count = 0;
  for (uint32_t i = 0; i < waiting; ++i) count += ShowOnTerminal(FileText, file.buffer[i], shown + count);
  Send(file, shown, count);
}

// cppcheck-suppress constParameter ; a text file's action, of the actions' type
void WriteOutHeld(TextFile& file) {
  if (PendingIoError != 0) return;
  uint8_t shown[kMostShownBytes];
  Send(file, shown, EndOnTerminal(FileText, shown));
}

const TextActions kTerminalTextActions = {WriteOutShown, nullptr, WriteOutHeld};

}  // namespace

void WriteAsTerminalText(TextFile& file, const TerminalTextRule& rule) {
  FileText = FreshTerminalText(rule);
  file.actions = &kTerminalTextActions;
}
