// What raw mode changes, what a run puts back, and when it may, on the
// system's own terminal-attributes record.
#include "console/terminal_settings.h"

#include <gtest/gtest.h>
#include <string.h>
#include <termios.h>

#include "unit/fake_terminal.h"

namespace {

struct termios Raw(const struct termios& found) {
  return RawAttributes(found, kSystemRawModeFlags);
}

// Raw mode is the system's own cfmakeraw, with the signal keys as found.
TEST(TerminalSettings, RawModeIsTheSystemsRawModeWithTheSignalKeysAsFound) {
  for (const bool signalKeys : {true, false}) {
    struct termios found = CookedSettings();
    if (!signalKeys) found.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    struct termios expected = found;
    cfmakeraw(&expected);
    expected.c_lflag |= found.c_lflag & ISIG;
    const struct termios raw = Raw(found);
    EXPECT_TRUE(SameAttributes(raw, expected)) << signalKeys;
    EXPECT_EQ((raw.c_lflag & ISIG) != 0, signalKeys);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
  }
}

TEST(TerminalSettings, PuttingBackTouchesOnlyWhatRawModeChanged) {
  const struct termios found = CookedSettings();
  const struct termios raw = Raw(found);
  const struct {
    const char* what;
    void (*change)(struct termios&);    // what another program did to the raw terminal
    void (*expected)(struct termios&);  // ... and what remains of it after the put-back
  } cases[] = {
      {"nothing", [](struct termios&) {}, [](struct termios&) {}},
      {"a flag raw mode left alone", [](struct termios& t) { t.c_lflag |= TOSTOP; },
       [](struct termios& t) { t.c_lflag |= TOSTOP; }},
      {"a control character raw mode left alone", [](struct termios& t) { t.c_cc[VINTR] = 7; },
       [](struct termios& t) { t.c_cc[VINTR] = 7; }},
      {"a flag raw mode changed", [](struct termios& t) { t.c_lflag |= ECHO; }, [](struct termios&) {}},
      {"the signal keys, which raw mode keeps",
       [](struct termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ISIG); },
       [](struct termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ISIG); }},
  };
  for (const auto& c : cases) {
    struct termios now = raw;
    c.change(now);
    struct termios expected = found;
    c.expected(expected);
    EXPECT_TRUE(SameAttributes(PutBackAttributes(now, found, raw), expected)) << c.what;
  }
}

// After a stop that put nothing back (SIGSTOP), the settings to put back
// are the found ones with whatever another program changed meanwhile.
TEST(TerminalSettings, ChangesMadeWhileStoppedAreTakenIntoTheFoundSettings) {
  const struct termios found = CookedSettings();
  const struct termios raw = Raw(found);
  struct termios shells = CookedSettings();  // a shell's own, set whole
  shells.c_lflag |= TOSTOP;
  shells.c_cc[VERASE] = 8;
  const struct {
    const char* what;
    struct termios now;                 // what the run finds at the continue
    void (*expected)(struct termios&);  // what the found settings become
  } cases[] = {
      {"nothing changed", raw, [](struct termios&) {}},
      {"the interrupt key set to ^A",
       [&] {
         struct termios t = raw;
         t.c_cc[VINTR] = 1;
         return t;
       }(),
       [](struct termios& t) { t.c_cc[VINTR] = 1; }},
      {"IXANY set, which raw mode leaves alone",
       [&] {
         struct termios t = raw;
         t.c_iflag |= IXANY;
         return t;
       }(),
       [](struct termios& t) { t.c_iflag |= IXANY; }},
      {"echo set again, which raw mode changed: as found",
       [&] {
         struct termios t = raw;
         t.c_lflag |= ECHO;
         return t;
       }(),
       [](struct termios&) {}},
      {"the signal keys off, which raw mode keeps as found",
       [&] {
         struct termios t = raw;
         t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
         return t;
       }(),
       [](struct termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ISIG); }},
      {"a shell's settings set whole: taken as they are", shells,
       [](struct termios& t) {
         t.c_lflag |= TOSTOP;
         t.c_cc[VERASE] = 8;
       }},
      // A shell's line editor holds raw mode's value in ICANON, ECHO and
      // ICRNL: those count as untouched, and are put back as found.
      {"a line editor's settings", LineEditorSettings(), [](struct termios&) {}},
  };
  for (const auto& c : cases) {
    struct termios expected = found;
    c.expected(expected);
    EXPECT_TRUE(SameAttributes(WithChangesMadeMeanwhile(found, raw, c.now), expected)) << c.what;
  }
}

// A run that finds the terminal raw already changes nothing, so it has
// nothing to put back: the first run's end restores the terminal alone.
TEST(TerminalSettings, RunThatFindsRawModeChangesNothing) {
  const struct termios raw = Raw(CookedSettings());
  const struct termios rawAgain = Raw(raw);
  EXPECT_TRUE(SameAttributes(rawAgain, raw));
  const struct termios cooked = CookedSettings();
  EXPECT_TRUE(SameAttributes(PutBackAttributes(cooked, raw, rawAgain), cooked));
}

TEST(TerminalSettings, PutBackFromBehindAnotherForegroundOnlyWhileTheSettingsAreTheRunsRawOnes) {
  const struct termios raw = Raw(CookedSettings());
  const struct {
    const char* what;
    bool inForeground;
    struct termios now;
    bool mayPutBack;
  } cases[] = {
      {"in the foreground, raw", true, raw, true},
      {"in the foreground, changed by another program", true, LineEditorSettings(), true},
      {"behind another foreground, still the run's raw settings", false, raw, true},
      {"behind another foreground, the shell's settings", false, LineEditorSettings(), false},
      {"behind another foreground, cooked again", false, CookedSettings(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayPutBack(c.inForeground, c.now, raw), c.mayPutBack) << c.what;
}

}  // namespace
