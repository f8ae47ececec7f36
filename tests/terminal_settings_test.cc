// What raw mode changes and what a run puts back, on the system's own
// terminal-attributes record.
#include <gtest/gtest.h>
#include <string.h>
#include <termios.h>

#include "console/terminal.h"

namespace {

// A terminal as a login shell leaves it: line editing, echo, signal keys.
struct termios Cooked() {
  struct termios cooked;
  memset(&cooked, 0, sizeof cooked);
  cooked.c_iflag = ICRNL | IXON | BRKINT;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS8 | CREAD;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  cooked.c_cc[VINTR] = 3;
  cooked.c_cc[VMIN] = 1;
  cooked.c_cc[VTIME] = 0;
  cooked.c_cc[VEOF] = 4;
  return cooked;
}

TEST(TerminalSettings, RawModeKeepsTheSignalKeysAsFound) {
  for (const bool signalKeys : {true, false}) {
    struct termios found = Cooked();
    if (!signalKeys) found.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    const struct termios raw = RawAttributes(found);
    EXPECT_EQ((raw.c_lflag & ISIG) != 0, signalKeys);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 1);
  }
}

TEST(TerminalSettings, PuttingBackTouchesOnlyWhatRawModeChanged) {
  const struct termios found = Cooked();
  const struct termios raw = RawAttributes(found);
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

// A run that finds the terminal raw already changes nothing, so it has
// nothing to put back: the first run's end restores the terminal alone.
TEST(TerminalSettings, RunThatFindsRawModeChangesNothing) {
  const struct termios raw = RawAttributes(Cooked());
  const struct termios rawAgain = RawAttributes(raw);
  EXPECT_TRUE(SameAttributes(rawAgain, raw));
  const struct termios cooked = Cooked();
  EXPECT_TRUE(SameAttributes(PutBackAttributes(cooked, raw, rawAgain), cooked));
}

}  // namespace
