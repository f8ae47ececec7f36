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

// `settings` with the flags given, in FreeBSD's numbers.
struct termios WithFlags(struct termios settings, tcflag_t input, tcflag_t output, tcflag_t control,
                         tcflag_t local) {
  settings.c_iflag = input;
  settings.c_oflag = output;
  settings.c_cflag = control;
  settings.c_lflag = local;
  return settings;
}

// A FreeBSD terminal's settings on this system's record: its NCCS (20)
// control characters from `characters`, the rest of the record zero.
struct termios FreeBsdSettings(const cc_t (&characters)[20]) {
  static_assert(sizeof(termios::c_cc) >= 20, "FreeBSD's control characters fit this system's record");
  struct termios settings;
  memset(&settings, 0, sizeof settings);
  memcpy(settings.c_cc, characters, sizeof characters);
  return settings;
}

// FreeBSD's raw mode, run here on FreeBSD's numbers: what its cfmakeraw
// (lib/libc/gen/termios.c) makes of a terminal's settings, with the signal
// keys (ISIG, 0x80) as found. The results are worked out by hand from
// termios.c and the numbers of sys/sys/_termios.h: IGNBRK (0x1) set and
// BRKINT, ICRNL, IXON, IMAXBEL, IXOFF, INPCK, PARMRK, ISTRIP, INLCR, IGNCR
// and IGNPAR cleared; OPOST cleared; ECHO, ECHOE, ECHOK, ECHONL, ICANON,
// IEXTEN, NOFLSH, TOSTOP and PENDIN cleared; CSIZE and PARENB cleared, CS8
// and CREAD set; VMIN (16) 1 and VTIME (17) 0. The default settings
// (sys/sys/ttydefaults.h) are c_iflag BRKINT 0x2, ICRNL 0x100, IXON 0x200,
// IXANY 0x800, IMAXBEL 0x2000, IUTF8 0x4000; c_oflag OPOST 0x1, ONLCR 0x2;
// c_cflag CS8 0x300, CREAD 0x800, HUPCL 0x4000; c_lflag ECHOKE 0x1, ECHOE
// 0x2, ECHO 0x8, ECHOCTL 0x40, ISIG, ICANON 0x100, IEXTEN 0x400; and
// ttydefchars, whose VMIN and VTIME are 1 and 0 already. Every bit and
// control character set shows each flag the table loses or gains, and
// each place it takes for another system's.
TEST(TerminalSettings, FreeBsdsRawModeIsItsCfmakerawWithTheSignalKeysAsFound) {
  const struct termios defaults =
      FreeBsdSettings({0x04, 0xff, 0xff, 0x7f, 0x17, 0x15, 0x12, 0x08, 0x03, 0x1c,
                       0x1a, 0x19, 0x11, 0x13, 0x16, 0x0f, 1,    0,    0x14, 0xff});
  cc_t allSet[20];
  memset(allSet, 0xff, sizeof allSet);
  cc_t allSetRaw[20];
  memcpy(allSetRaw, allSet, sizeof allSet);
  allSetRaw[16] = 1;
  allSetRaw[17] = 0;
  const cc_t noneSet[20] = {};
  cc_t noneSetRaw[20] = {};
  noneSetRaw[16] = 1;
  const struct {
    const char* what;
    struct termios found;
    struct termios raw;
  } cases[] = {
      {"the default settings", WithFlags(defaults, 0x6b02, 0x3, 0x4b00, 0x5cb),
       WithFlags(defaults, 0x4801, 0x2, 0x4b00, 0xc1)},  // IXANY IUTF8 IGNBRK; ONLCR; ECHOKE ECHOCTL ISIG
      {"the default settings without the signal keys", WithFlags(defaults, 0x6b02, 0x3, 0x4b00, 0x54b),
       WithFlags(defaults, 0x4801, 0x2, 0x4b00, 0x41)},
      {"every bit and control character set", WithFlags(FreeBsdSettings(allSet), ~0u, ~0u, ~0u, ~0u),
       WithFlags(FreeBsdSettings(allSetRaw), 0xffffd801, 0xfffffffe, 0xffffefff, 0x5fbffae1)},
      {"no bit set", WithFlags(FreeBsdSettings(noneSet), 0, 0, 0, 0),
       WithFlags(FreeBsdSettings(noneSetRaw), 0x1, 0, 0xb00, 0)},
  };
  for (const auto& c : cases) {
    const struct termios raw = RawAttributes(c.found, kFreeBsdRawModeFlags);
    EXPECT_EQ(raw.c_iflag, c.raw.c_iflag) << c.what;
    EXPECT_EQ(raw.c_oflag, c.raw.c_oflag) << c.what;
    EXPECT_EQ(raw.c_cflag, c.raw.c_cflag) << c.what;
    EXPECT_EQ(raw.c_lflag, c.raw.c_lflag) << c.what;
    EXPECT_EQ(memcmp(raw.c_cc, c.raw.c_cc, sizeof raw.c_cc), 0) << c.what;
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
