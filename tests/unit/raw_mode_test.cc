// Raw mode's guard through a fake terminal: what a run puts back, and when,
// at every end, stop and continue; what its handlers leave in place.
#include "console/raw_mode.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <functional>
#include <optional>

#include "console/terminal_settings.h"
#include "fake_terminal.h"

namespace {

// The expected raw settings are computed with the same function and flags throughout, always from
// the cooked settings, so a case whose terminal was changed before or during the run builds its
// own expectation from the changed ones.
struct termios Raw() {
  return RawAttributes(CookedSettings(), kSystemRawModeFlags);
}

// The settings are a copy, so the caller's stay as they were. Flags are turned on first and off
// second: one named in both ends up off. With(CookedSettings(), 0, ISIG) turns nothing on and
// clears ISIG alone.
struct termios With(struct termios settings, tcflag_t localOn, tcflag_t localOff = 0) {
  settings.c_lflag = (settings.c_lflag | localOn) & ~localOff;
  return settings;
}

// The shell takes the terminal back and sets its line editor's settings.
void ShellTakesTheTerminal(FakeTerminal& f) {
  // Losing the foreground and changing the settings are separate facts in the fake. A case that
  // needs the run behind another foreground with its own raw settings still in place sets this
  // flag alone.
  f.inForeground = false;
  f.settings = LineEditorSettings();
}

// One story of a run and what must be seen of it. The defaults describe a run that never stopped,
// kept the terminal and wasn't ended by a signal, so a plain case gives just the first four
// values.
struct RunCase {
  const char* what;
  std::function<void(FakeTerminal&)> during;  // what happens while the run is raw
  bool endsNormally;                          // LeaveRawMode, or the run ended by a signal
  struct termios atTheEnd;                    // the settings the run leaves
  int stops = 0;
  // Compared with TerminalHandedBack() after the end: true where the run went on in the background
  // and let go of the terminal.
  bool handedBack = false;
  // Empty means that nothing may have been noted during a stop; the loop checks this both ways, so
  // a value noted without being expected fails too.
  std::optional<struct termios> whileStopped = std::nullopt;  // the settings during the stop
  // Compared once the events are over but before LeaveRawMode, which could change the settings.
  // Empty skips the check, as for a run that a signal has ended.
  std::optional<struct termios> afterContinue = std::nullopt;
  // The signal that ended the run, 0 for none.
  int endedBy = 0;
};

// Each case enters raw mode on a fresh fake, plays its events, and is then checked before and
// after the end. The events run synchronously: a stop, the hook called during it and the continue
// are all over when the case's function returns.
TEST(RawMode, PutsBackWhatItChangedAtEveryEndStopAndContinue) {
  // Static, so that the lambda below can write it without a capture. It outlives a case for the
  // same reason, and the loop has to empty it before the next one.
  static std::optional<struct termios> seenWhileStopped;
  // Makes a hook that holds the fake by reference; it is good for as long as that case's fake
  // lives.
  const auto noteWhileStopped = [](FakeTerminal& f) { return [&f] { seenWhileStopped = f.settings; }; };
  const RunCase cases[] = {
      {"the end, in the foreground: raw mode's changes put back", [](FakeTerminal&) {}, true,
       CookedSettings()},
      {"the end keeps a flag another program set that raw mode left alone",
       [](FakeTerminal& f) { f.settings.c_lflag |= TOSTOP; }, true, With(CookedSettings(), TOSTOP)},
      {"the end puts back a flag raw mode changed, whoever changed it since",
       [](FakeTerminal& f) { f.settings.c_lflag |= ECHO; }, true, CookedSettings()},
      {"the end keeps the signal keys as another program set them, which raw mode left as found",
       [](FakeTerminal& f) { f.settings.c_lflag &= ~static_cast<tcflag_t>(ISIG); }, true,
       With(CookedSettings(), 0, ISIG)},
      {"the end behind another foreground puts back while the settings are still the run's raw ones",
       [](FakeTerminal& f) { f.inForeground = false; }, true, CookedSettings()},
      {"the end behind another foreground leaves the settings another program set", ShellTakesTheTerminal,
       true, LineEditorSettings()},
      {"the end on a terminal that is no longer the controlling one leaves the settings another program set",
       [](FakeTerminal& f) {
         // The foreground flag is left alone here, so it is the lost controlling terminal by
         // itself that must keep the run from writing over the other settings.
         f.controlling = false;
         f.settings = LineEditorSettings();
       },
       true, LineEditorSettings()},
      {"an ending signal in the foreground puts back, then ends the run by that signal",
       [](FakeTerminal& f) { f.Send(SIGTERM); }, false, CookedSettings(), 0, false, std::nullopt,
       std::nullopt, SIGTERM},
      {"an ending signal behind the shell's foreground (kill %1) leaves the shell's settings",
       [](FakeTerminal& f) {
         // The shell has to be in front before the signal comes, for the handler then finds
         // settings that are neither the run's nor its to replace.
         ShellTakesTheTerminal(f);
         f.Send(SIGTERM);
       },
       false, LineEditorSettings(), 0, false, std::nullopt, std::nullopt, SIGTERM},
      {"Ctrl-Z puts back before the stop, fg sets raw mode again, the end puts back",
       [&](FakeTerminal& f) {
         // The hook goes in before the signal, since the stop happens within Send. It notes cooked
         // settings, which shows that the put-back came before the stop and not after it.
         f.whileStopped = noteWhileStopped(f);
         f.Send(SIGTSTP);
       },
       true, CookedSettings(), 1, false, CookedSettings(), Raw()},
      {"Ctrl-Z, then bg: the shell's settings stay and the run lets go of the terminal",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           // Noted before the shell changes them, otherwise the line editor's settings would hide
           // whether the run had put back its own.
           seenWhileStopped = f.settings;
           ShellTakesTheTerminal(f);
         };
         f.Send(SIGTSTP);
       },
       true, LineEditorSettings(), 1, true, CookedSettings(), LineEditorSettings()},
      {"Ctrl-Z, settings changed while stopped, fg: those are the ones put back at the end",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           // The continue takes these as the settings found: TOSTOP is in the raw settings made
           // from them and in what the end puts back. Keeping the first ones would lose it.
           f.settings = With(CookedSettings(), TOSTOP);
         };
         f.Send(SIGTSTP);
       },
       true, With(CookedSettings(), TOSTOP), 1, false, CookedSettings(),
       RawAttributes(With(CookedSettings(), TOSTOP), kSystemRawModeFlags)},
      {"SIGSTOP, fg: raw mode kept, and the settings found first are still the ones put back",
       [&](FakeTerminal& f) {
         f.whileStopped = noteWhileStopped(f);
         // SIGSTOP can't be caught, so no handler runs before the stop and the settings seen
         // during it are still raw, unlike after Ctrl-Z.
         f.StopAndContinue();
       },
       true, CookedSettings(), 1, false, Raw(), Raw()},
      {"SIGSTOP, the interrupt key set to ^A meanwhile, fg: raw again, the found settings with ^A put back",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           // Control-A is character 1. The rest stays raw, so this counts as a change on top of
           // the run's settings: it is carried into the found ones, and the cooked flags aren't
           // lost.
           f.settings.c_cc[VINTR] = 1;
         };
         f.StopAndContinue();
       },
       true,
       [] {
         struct termios t = CookedSettings();
         t.c_cc[VINTR] = 1;
         return t;
       }(),
       1, false, Raw(),
       [] {
         struct termios t = Raw();
         t.c_cc[VINTR] = 1;
         return t;
       }()},
      {"SIGSTOP, IXANY set meanwhile, then SIGTERM: the found settings with IXANY put back",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           f.settings.c_iflag |= IXANY;
         };
         f.StopAndContinue();
         // Sent after the continue, so the ending put-back has to include what changed during the
         // stop, not just the settings found at the start.
         f.Send(SIGTERM);
       },
       false,
       [] {
         struct termios t = CookedSettings();
         t.c_iflag |= IXANY;
         return t;
       }(),
       1, false, Raw(), std::nullopt, SIGTERM},
      {"SIGSTOP, echo set meanwhile, fg: what raw mode changed is put back as found",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           // Echo is a flag raw mode changes, so a new value for it isn't carried over as the
           // interrupt key is: the continue sets raw mode again and the end gives the flag its
           // found value.
           f.settings.c_lflag |= ECHO;
         };
         f.StopAndContinue();
       },
       true, CookedSettings(), 1, false, Raw(), Raw()},
      {"SIGSTOP, the shell's settings set whole meanwhile, fg: those are put back",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           // A whole set of cooked settings replaces the raw ones here, so they become the new
           // settings to put back. With the first ones kept, the end would drop TOSTOP.
           f.settings = With(CookedSettings(), TOSTOP);
         };
         f.StopAndContinue();
       },
       true, With(CookedSettings(), TOSTOP), 1, false, Raw(),
       RawAttributes(With(CookedSettings(), TOSTOP), kSystemRawModeFlags)},
      {"SIGSTOP, bg, the shell's settings set: left as they are, the terminal let go",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           ShellTakesTheTerminal(f);
         };
         f.StopAndContinue();
       },
       true, LineEditorSettings(), 1, true, Raw(), LineEditorSettings()},
      {"SIGSTOP, bg, the settings still the run's raw ones: put back at the continue, the terminal let go",
       [&](FakeTerminal& f) {
         f.whileStopped = [&f] {
           seenWhileStopped = f.settings;
           // The settings stay raw, with no shell to have replaced them. The continue must put
           // them back itself, as the run lets go of the terminal there; hence cooked settings are
           // expected before LeaveRawMode.
           f.inForeground = false;
         };
         f.StopAndContinue();
       },
       true, CookedSettings(), 1, true, Raw(), CookedSettings()},
      {"a continue that comes while a stop puts back: the run doesn't stop, and lets go in the background",
       [](FakeTerminal& f) {
         f.onSettingsWritten = [&f] {
           f.onSettingsWritten = nullptr;
           f.inForeground = false;
           // This comes from within the put-back's write, before the run has stopped: no stop is
           // counted, and as the foreground is gone by then the run lets go instead of setting raw
           // mode again.
           f.Send(SIGCONT);
         };
         f.Send(SIGTSTP);
       },
       true, CookedSettings(), 0, true, std::nullopt, CookedSettings()},
      {"a second Ctrl-Z while fg sets raw mode again: it waits for the first handler, then puts back and "
       "stops",
       [&](FakeTerminal& f) {
         f.whileStopped = noteWhileStopped(f);
         f.onSettingsWritten = [&f] {
           // Comparing for equality sends the second Ctrl-Z once. Its own put-back and the raw
           // mode after it are later writes, with higher counts, and would otherwise send more.
           if (f.settingsWrites == 3) f.Send(SIGTSTP);  // raw mode, the put-back, raw mode again
         };
         f.Send(SIGTSTP);
       },
       true, CookedSettings(), 2, false, CookedSettings(), Raw()},
      {"a second Ctrl-Z while a stop puts back is the same stop",
       [&](FakeTerminal& f) {
         f.whileStopped = noteWhileStopped(f);
         f.onSettingsWritten = [&f] {
           // Write 1 was entering raw mode and write 2 is the first stop's put-back, so the second
           // signal comes while that handler is still at work. One stop is expected, not two.
           if (f.settingsWrites == 2) f.Send(SIGTSTP);
         };
         f.Send(SIGTSTP);
       },
       true, CookedSettings(), 1, false, CookedSettings(), Raw()},
      {"a put-back whose read of the settings fails once is made again",
       [](FakeTerminal& f) { f.getFailures = 1; }, true, CookedSettings()},
      {"a put-back whose change of the settings fails three times is made again",
       [](FakeTerminal& f) { f.setFailures = 3; }, true, CookedSettings()},
      {"a put-back that can't read the settings at all writes the ones found first whole",
       [](FakeTerminal& f) {
         // This flag shows which way was taken: a put-back that could read the settings would keep
         // TOSTOP, while writing the first ones whole drops it.
         f.settings.c_lflag |= TOSTOP;
         f.getFailures = 1000;
       },
       true, CookedSettings()},
      {"behind another foreground, settings that can't be read are not known to be the run's: left",
       [](FakeTerminal& f) {
         // Behind another foreground the run may put back just what it knows to be its own. As
         // every read fails, it can't tell, so the raw settings stay.
         f.inForeground = false;
         f.getFailures = 1000;
       },
       true, Raw()},
      {"an ending signal whose put-back fails once puts back, then ends the run",
       [](FakeTerminal& f) {
         f.setFailures = 1;
         f.Send(SIGHUP);
       },
       false, CookedSettings(), 0, false, std::nullopt, std::nullopt, SIGHUP},
      {"a put-back that fails for good (the terminal is gone) still lets the signal end the run",
       [](FakeTerminal& f) {
         // Enough failures to outlast the tries, so the settings stay raw. The signal must still
         // end the run: a handler that waited for success would keep it alive.
         f.setFailures = 1000;
         f.Send(SIGHUP);
       },
       false, Raw(), 0, false, std::nullopt, std::nullopt, SIGHUP},
      {"Ctrl-Z whose put-back fails once puts back before the stop",
       [&](FakeTerminal& f) {
         f.whileStopped = noteWhileStopped(f);
         f.getFailures = 1;
         f.Send(SIGTSTP);
       },
       true, CookedSettings(), 1, false, CookedSettings(), Raw()},
  };
  for (const RunCase& c : cases) {
    // A new fake for each case, so that write counts, failures left over and hooks don't reach the
    // next one.
    FakeTerminalInPlace fake;
    seenWhileStopped.reset();
    ASSERT_EQ(EnterRawMode(1), kRawModeSet) << c.what;
    EXPECT_TRUE(SameAttributes(fake->settings, Raw())) << c.what;
    c.during(*fake);
    if (c.afterContinue) {
      EXPECT_TRUE(SameAttributes(fake->settings, *c.afterContinue)) << c.what;
    }
    // A run ended by a signal wouldn't get this far, so its put-back has to come from the handler
    // alone.
    if (c.endsNormally) LeaveRawMode();
    EXPECT_EQ(fake->endedBy, c.endedBy) << c.what;
    // The test itself goes on after a signal has ended the run, so the settings are then taken as
    // they were at that moment.
    EXPECT_TRUE(SameAttributes(c.endsNormally ? fake->settings : fake->settingsAtEnd, c.atTheEnd)) << c.what;
    EXPECT_EQ(fake->stops, c.stops) << c.what;
    EXPECT_EQ(TerminalHandedBack(), c.handedBack) << c.what;
    EXPECT_EQ(seenWhileStopped.has_value(), c.whileStopped.has_value()) << c.what;
    EXPECT_TRUE(fake->nestedHandlers.empty()) << c.what << ": a handler ran inside another";
    // The check above goes on after a failure, so both values are tested here before they are
    // read.
    if (c.whileStopped && seenWhileStopped) {
      EXPECT_TRUE(SameAttributes(*seenWhileStopped, *c.whileStopped)) << c.what;
    }
  }
}

// A run that finds the terminal raw already (another run set it) changes
// nothing, so it has nothing to put back: the other run's end restores the
// terminal alone, whichever ends first.
TEST(RawMode, RunThatFindsRawModeChangesAndPutsBackNothing) {
  FakeTerminalInPlace fake;
  fake->settings = Raw();
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  // Assigned directly, which isn't counted as a write; a count of 0 below therefore covers both
  // entering and leaving. A put-back here would make the terminal raw again after the other run
  // had restored it.
  fake->settings = CookedSettings();  // the other run ended first
  LeaveRawMode();
  EXPECT_EQ(fake->settingsWrites, 0);
  EXPECT_TRUE(SameAttributes(fake->settings, CookedSettings()));
}

TEST(RawMode, IsSetOnlyInTheForegroundOfTheControllingTerminalAndWhereTheSettingsCanBeHad) {
  const struct {
    const char* what;
    void (*arrange)(FakeTerminal&);
    RawModeResult result;
  } cases[] = {
      {"in the foreground", [](FakeTerminal&) {}, kRawModeSet},
      {"in the background", [](FakeTerminal& f) { f.inForeground = false; }, kRawModeInBackground},
      {"settings that can't be read", [](FakeTerminal& f) { f.getFailures = 1; }, kRawModeRefused},
      {"settings that can't be changed", [](FakeTerminal& f) { f.setFailures = 1; }, kRawModeRefused},
  };
  for (const auto& c : cases) {
    FakeTerminalInPlace fake;
    // Arranged before entering, so a single failure is enough: raw mode is refused at the first
    // one, whereas a put-back tries again.
    c.arrange(*fake);
    EXPECT_EQ(EnterRawMode(1), c.result) << c.what;
    // Being in the background counts as having let go of the terminal; a refusal doesn't.
    EXPECT_EQ(TerminalHandedBack(), c.result == kRawModeInBackground) << c.what;
    if (c.result != kRawModeSet) {
      EXPECT_TRUE(SameAttributes(fake->settings, CookedSettings())) << c.what;
      EXPECT_FALSE(fake->HasHandler(SIGINT)) << c.what << ": no handler left behind";
      EXPECT_FALSE(fake->HasHandler(SIGCONT)) << c.what;
    }
    LeaveRawMode();
  }
}

// While raw, every signal that ends a process by default has the handler,
// but one the caller ignored; the continue is seen whatever the caller
// blocked. At the end the actions and the caller's mask are as they were.
TEST(RawMode, HandlesTheEndingSignalsWhileRawAndGivesTheCallersActionsAndMaskBack) {
  FakeTerminalInPlace fake;
  fake->actions[SIGQUIT].sa_handler = SIG_IGN;
  // Two blocked signals with different fates: the continue is let through while raw, as the run
  // must see it to set raw mode again, and SIGUSR1 stays blocked as the caller wanted.
  sigaddset(&fake->mask, SIGCONT);
  sigaddset(&fake->mask, SIGUSR1);
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGALRM, SIGUSR2, SIGSEGV, SIGTSTP, SIGTTIN, SIGTTOU,
                           SIGCONT, SIGRTMIN, SIGRTMAX}) {
    EXPECT_TRUE(fake->HasHandler(signal)) << signal;
  }
  for (const int signal : {SIGCHLD, SIGWINCH, SIGURG, SIGPIPE})
    EXPECT_FALSE(fake->HasHandler(signal)) << signal;
  EXPECT_EQ(fake->actions[SIGQUIT].sa_handler, SIG_IGN);
  EXPECT_EQ(sigismember(&fake->mask, SIGCONT), 0);
  EXPECT_EQ(sigismember(&fake->mask, SIGUSR1), 1);
  LeaveRawMode();
  for (const int signal : {SIGINT, SIGTERM, SIGTSTP, SIGCONT, SIGRTMIN})
    EXPECT_FALSE(fake->HasHandler(signal));
  EXPECT_EQ(fake->actions[SIGQUIT].sa_handler, SIG_IGN);
  // Blocked again: leaving restores the caller's whole mask, including the one signal that
  // entering had let through.
  EXPECT_EQ(sigismember(&fake->mask, SIGCONT), 1);
  EXPECT_EQ(sigismember(&fake->mask, SIGUSR1), 1);
}

// A signal that came while the run left raw mode takes its former action
// once the caller's mask is back, after the put-back.
TEST(RawMode, SignalBlockedByTheCallerActsAfterThePutBack) {
  FakeTerminalInPlace fake;
  sigaddset(&fake->mask, SIGTERM);
  ASSERT_EQ(EnterRawMode(1), kRawModeSet);
  // Blocked, so neither the run's handler nor the former action takes it yet; it stays pending
  // through the put-back.
  fake->Send(SIGTERM);
  EXPECT_EQ(fake->endedBy, 0);
  LeaveRawMode();
  EXPECT_EQ(fake->endedBy, 0) << "still blocked by the caller";
  // Still pending means that leaving didn't swallow the signal: it acts when the caller unblocks
  // it, with the terminal already cooked.
  EXPECT_EQ(sigismember(&fake->pending, SIGTERM), 1);
  EXPECT_TRUE(SameAttributes(fake->settings, CookedSettings()));
}

}  // namespace
