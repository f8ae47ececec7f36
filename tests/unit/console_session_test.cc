// The console session through the fake terminal: the facts it gathers and
// what it does with them, at the start and for the outfile.
#include "console/console_session.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_control.h"
#include "base/run_files.h"
#include "base/text_file.h"
#include "console/terminal_settings.h"
#include "fake_terminal.h"

namespace {

const std::string kQuestion = "\x1b[6n";
const std::string kHome = "\x1b[H";
const std::string kDefault = "\x1b[m";
const std::string kNameText = "a\x1b[6n";  // a name that would make the terminal answer

// A run's start on the fake terminal, answering at once, in a UTF-8 locale,
// after `arrange`; then a name's line on the console.
struct Started {
  struct termios during;  // the settings after the start
};

Started StartAndWriteALine(FakeTerminal& f, void (*arrange)(FakeTerminal&)) {
  PendingIoError = 0;
  ResetRunFiles();
  f.environment["LC_ALL"] = "C.UTF-8";
  arrange(f);
  f.Type(1001, "\x1b[5;1R");  // a millisecond after the question
  ConsoleStartup();
  const Started started = {f.settings};
  WriteText(0, StdOutputText, TextOf(kNameText.c_str()));
  EndLine(StdOutputText);
  return started;
}

const struct termios kRaw = RawAttributes(CookedSettings(), kSystemRawModeFlags);

TEST(ConsoleSession, StartsAsTheFactsSay) {
  const std::string commanded = "a?[6n\r\n", plainShown = "a?[6n\n";
  const struct {
    const char* what;
    void (*arrange)(FakeTerminal&);
    bool raw;             // raw mode after the start
    bool asked;           // the cursor question went out
    std::string written;  // what descriptor 1 got: the start and a name's line
  } cases[] = {
      {"its own terminal, answering", [](FakeTerminal&) {}, true, true, kDefault + commanded},
      {"TERM=dumb", [](FakeTerminal& f) { f.environment["TERM"] = "dumb"; }, false, false, plainShown},
      {"NO_COLOR", [](FakeTerminal& f) { f.environment["NO_COLOR"] = "1"; }, true, true, commanded},
      {"NO_COLOR empty counts as unset", [](FakeTerminal& f) { f.environment["NO_COLOR"] = ""; }, true, true,
       kDefault + commanded},
      {"keys typed ahead", [](FakeTerminal& f) { f.Type(0, "ls\r"); }, true, false,
       kHome + kDefault + commanded},
      {"descriptor 1 write-only", [](FakeTerminal& f) { f.outputReadable = false; }, true, false,
       kHome + kDefault + commanded},
      {"descriptor 0 another terminal", [](FakeTerminal& f) { f.terminalOf[0] = 2; }, true, false,
       kHome + kDefault + commanded},
      {"descriptor 0 no terminal", [](FakeTerminal& f) { f.terminalOf.erase(0); }, true, false,
       kHome + kDefault + commanded},
      {"in the background", [](FakeTerminal& f) { f.inForeground = false; }, false, false, plainShown},
      {"not the controlling terminal", [](FakeTerminal& f) { f.controlling = false; }, false, false,
       plainShown},
      {"another run holds the turn past the wait", [](FakeTerminal& f) { f.lockFreeAt = -1; }, false, false,
       plainShown},
      {"a terminal that takes no lock", [](FakeTerminal& f) { f.locksRefused = true; }, true, true,
       kDefault + commanded},
      {"raw mode refused", [](FakeTerminal& f) { f.setFailures = 1; }, false, false,
       kHome + kDefault + commanded},
      {"settings that can't be read: a terminal all the same, under the display rule",
       [](FakeTerminal& f) { f.outputUnreadable = true; }, false, false, plainShown},
      {"redirected to a file",
       [](FakeTerminal& f) {
         f.outputKind = kRegularFile;
         f.terminalOf.erase(1);
       },
       false, false, kNameText + "\n"},
  };
  for (const auto& c : cases) {
    FakeTerminalInPlace fake;
    const Started started = StartAndWriteALine(*fake, c.arrange);
    EXPECT_EQ(SameAttributes(started.during, kRaw), c.raw) << c.what;
    EXPECT_EQ(fake->asked, c.asked ? kQuestion : "") << c.what;
    EXPECT_EQ(fake->written[1], c.written) << c.what;
    ConsoleShutdown();
    EXPECT_TRUE(SameAttributes(fake->settings, CookedSettings())) << c.what;
    EXPECT_EQ(PendingIoError, 0) << c.what;
  }
}

int CloseNothing(int /*descriptor*/) { return 0; }

constexpr int kOutfile = 7;

// The outfile's text on a terminal: the display rule, and on the terminal
// the run holds raw each line end as CR LF; anything else keeps its bytes.
TEST(ConsoleSession, OutfileOnATerminalGetsItsTextAsTheConsoleDecides) {
  const struct {
    const char* what;
    void (*arrange)(FakeTerminal&);
    int descriptor;
    FileKind kind;
    std::string written;
  } cases[] = {
      {"the empty name on the terminal the run holds raw", [](FakeTerminal&) {}, 1, kCharacterDevice,
       "x?\r\n"},
      {"/dev/tty or the terminal's name", [](FakeTerminal& f) { f.terminalOf[kOutfile] = 1; }, kOutfile,
       kCharacterDevice, "x?\r\n"},
      {"another terminal", [](FakeTerminal& f) { f.terminalOf[kOutfile] = 2; }, kOutfile, kCharacterDevice,
       "x?\n"},
      {"another device", [](FakeTerminal&) {}, kOutfile, kCharacterDevice, "x\x1b\n"},
      {"a file", [](FakeTerminal&) {}, kOutfile, kRegularFile, "x\x1b\n"},
      {"the empty name on the terminal, TERM=dumb", [](FakeTerminal& f) { f.environment["TERM"] = "dumb"; },
       1, kCharacterDevice, "x?\n"},
      {"the empty name, standard output redirected",
       [](FakeTerminal& f) {
         f.outputKind = kRegularFile;
         f.terminalOf.erase(1);
       },
       1, kCharacterDevice, "x\x1b\n"},
  };
  for (const auto& c : cases) {
    FakeTerminalInPlace fake;
    System.close = CloseNothing;
    StartAndWriteALine(*fake, c.arrange);
    fake->written.clear();
    TextFile outfile = {};
    AssignText(outfile, "");
    outfile.mode = kTextWriting;
    outfile.descriptor = c.descriptor;
    outfile.status.kind = c.kind;
    ConsoleTakeOutfile(outfile);
    WriteText(0, outfile, TextOf("x\x1b"));
    EndLine(outfile);
    CloseText(outfile);
    EXPECT_EQ(fake->written[c.descriptor], c.written) << c.what;
    ConsoleShutdown();
    EXPECT_EQ(PendingIoError, 0) << c.what;
  }
}

}  // namespace
