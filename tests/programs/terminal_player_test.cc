// The terminal player's own timeline, played against small shell commands
// in place of the programs, whose every step is known: what the player
// does and records at the anchors the program tests rely on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "programs/end_to_end.h"
#include "programs/terminal_screens.h"
#include "support/test_util.h"

namespace {

using namespace std::chrono_literals;

using TerminalPlayerTest = EndToEndTest;

// A stand-in for a program that asks for the cursor in raw mode: line
// editing and echo off, the query, then `then`.
std::vector<std::string> Asking(const std::string& then, const std::string& before = "") {
  return {"/bin/sh", "-c", before + "stty -icanon -echo; printf '\\033[6n'; " + then};
}

// The settings a stand-in of Asking leaves, from those it found.
struct termios Asked(struct termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  return settings;
}

// Stopped at its query, the stand-in has a setting changed by another
// program while it is stopped, and perhaps a signal that ends it; then it
// is continued and answered. The change is in the settings at the stop's
// note and at the end, and the answer reaches the stand-in once it goes
// on; the signal ends it then.
TEST_F(TerminalPlayerTest, SettingsChangedWhileStoppedAreThereAtTheEnd) {
  const struct {
    const char* what;
    SettingsChange change;
    int signal;
  } cases[] = {
      {"VINTR to ^A", ControlCharacter(VINTR, 0x01), 0},
      {"IXANY on", FlagsOn(&termios::c_iflag, IXANY), 0},
      {"VINTR to ^A, then SIGHUP", ControlCharacter(VINTR, 0x01), SIGHUP},
      {"IXANY on, then SIGTERM", FlagsOn(&termios::c_iflag, IXANY), SIGTERM},
  };
  for (const auto& c : cases) {
    TerminalScript script = Script().At(AfterQuery(), Stop()).At(AfterStop(), ChangeSettings(c.change));
    if (c.signal != 0) script = script.At(AfterStop(), SendSignal(c.signal));
    script = script.At(AfterStop(), NoteWhileStopped())
                 .At(AfterStop(50ms), Continue())
                 .At(AfterContinue(), Answer());
    script.replyRow = 5;
    script.command = Asking("exec head -c 6 > reply.txt");
    const TerminalRun run = RunOnTerminal("", {}, script);
    struct termios expected = Asked(run.settingsBefore);
    c.change(expected);
    EXPECT_TRUE(run.stopped) << c.what;
    EXPECT_EQ(SettingsDifference(expected, run.settingsWhileStopped), "") << c.what;
    EXPECT_EQ(SettingsDifference(expected, run.settingsAfter), "") << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    if (c.signal == 0) {
      EXPECT_EQ(ReadFile(Work("reply.txt")), "\x1b[5;1R") << c.what;
    }
  }
}

// A job whose every answer comes 300 ms late, stopped by Ctrl-Z (after a
// Ctrl-C it ignores, or not) typed 50 ms after its query: at the stop the
// player waits for the answer on its way and counts it in the terminal's
// input, unread, with the settings the job left; the leader's fg or bg
// comes after the note, and the answer is still there at the end.
TEST_F(TerminalPlayerTest, NoteWhileStoppedWaitsForTheLateAnswer) {
  const std::string answer = "\x1b[5;1R";
  const struct {
    const char* what;
    std::string keys;
    TerminalEvent command;
  } cases[] = {
      {"Ctrl-Z, fg", "\x1a", Foreground()},
      {"Ctrl-C and Ctrl-Z, fg", "\x03\x1a", Foreground()},
      {"Ctrl-Z, bg", "\x1a", Background()},
  };
  for (const auto& c : cases) {
    TerminalScript script = Script()
                                .AnswerLate(300ms)
                                .At(AfterQuery(50ms), TypeKeys(c.keys))
                                .At(AfterStop(), NoteWhileStopped())
                                .At(AfterStop(), c.command);
    script.session = TerminalSession::kForegroundJob;
    script.replyRow = 5;
    script.command = Asking("exec sleep 0.5", "trap '' INT; ");
    const TerminalRun run = RunOnTerminal("", {}, script);
    EXPECT_TRUE(run.stopped) << c.what;
    EXPECT_EQ(run.exitStatus, 0) << c.what;
    EXPECT_EQ(run.inputWaitingWhileStopped, static_cast<int>(answer.size())) << c.what;
    EXPECT_EQ(SettingsDifference(Asked(run.settingsBefore), run.settingsWhileStopped), "") << c.what;
    EXPECT_GE(run.keysToStopMilliseconds, 0) << c.what;
    EXPECT_EQ(run.leftInput, answer) << c.what;
  }
}

// A window of 12 rows: the stand-in finds its size, and each answer gives
// the row the script says, each of the last rows in turn. An answer below
// the window is no terminal's, and fails the test.
TEST_F(TerminalPlayerTest, AnswerGivesTheRowWithinTheWindow) {
  for (int row = 8; row <= 12; ++row) {
    const std::string answer = "\x1b[" + std::to_string(row) + ";1R";
    TerminalScript script;
    script.rows = 12;
    script.replyRow = row;
    script.command = Asking("exec head -c " + std::to_string(answer.size()) + " > reply.txt", "stty size; ");
    const TerminalRun run = RunOnTerminal("", {}, script);
    EXPECT_EQ(run.received, "12 80\r\n" + kQuery) << row;
    EXPECT_EQ(ReadFile(Work("reply.txt")), answer) << row;
  }
  TerminalScript below;
  below.rows = 12;
  below.replyRow = 13;
  below.command = {"/bin/true"};
  EXPECT_NONFATAL_FAILURE(RunOnTerminal("", {}, below), "an answer outside the window");
}

// A resize at the query signals the new size to the stand-in, which shows
// it.
TEST_F(TerminalPlayerTest, ResizeSignalsTheNewSize) {
  TerminalScript script = Script().NeverAnswer().At(AfterQuery(), Resize(30, 100));
  script.command = {"/bin/sh", "-c",
                    "trap 'stty size; exit 0' WINCH; printf '\\033[6n'; while :; do sleep 0.05; done"};
  const TerminalRun run = RunOnTerminal("", {}, script);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.received, kQuery + "30 100\r\n");
}

// Either hang-up ends a stand-in that doesn't catch SIGHUP, and the
// settings at the end are still read: through a new descriptor after
// TIOCVHANGUP, as they were at the close of the master side.
TEST_F(TerminalPlayerTest, HangUpEndsTheStandInBySighup) {
  const struct {
    const char* what;
    TerminalEvent hangUp;
  } cases[] = {{"TIOCVHANGUP", HangUp()}, {"the master side closed", CloseTerminal()}};
  for (const auto& c : cases) {
    TerminalScript script = Script().NeverAnswer().At(AfterQuery(), c.hangUp);
    script.command = {"/bin/sh", "-c", "printf '\\033[6n'; exec sleep 5"};
    const TerminalRun run = RunOnTerminal("", {}, script);
    EXPECT_EQ(run.signal, SIGHUP) << c.what;
    EXPECT_EQ(SettingsDifference(run.settingsBefore, run.settingsAfter), "") << c.what;
  }
}

}  // namespace
