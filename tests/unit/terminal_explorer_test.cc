// Every order of events, not a sample: a whole run's terminal side (the
// console's start with its turn, raw mode and question, the answer's wait,
// the notice's writes, the end) is played on the fake terminal, and before
// each of its calls through the tables of calls, and at each of its stops,
// one event of a set is made to happen; then again at every later point of
// that run, to a depth of two events, and of three for the events that
// cross most. After each order the run's outcome is held against the rules
// (each invariant with a message of its own), but where a known limit (one
// row of kKnownLimits, each a line of the manual page's BUGS) covers it.
// A failing order prints itself as a call of Broken(), which replays it in
// a test of one line. EXPLORER_FAILURES=file writes every failing order to
// the file; EXPLORER_POINTS=1 prints the points of a run that nothing
// disturbs and a few orders of each known limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_control.h"
#include "base/run_files.h"
#include "base/text_file.h"
#include "console/console_session.h"
#include "console/signal_handlers.h"
#include "console/terminal_settings.h"
#include "fake_terminal.h"

namespace {

// What can happen at a point of the run.
enum class Ev {
  kTerm,            // SIGTERM: an ending signal the run handles, held while the answer is on its way
  kSegv,            // SIGSEGV from elsewhere: a fault, never held
  kTstp,            // Ctrl-Z
  kTtin,            // a read from the background
  kTtou,            // a write or settings change from the background
  kStop,            // SIGSTOP, which the run can't see, and the shell's fg
  kContFg,          // the shell's continue, the run in the foreground
  kContBg,          // the shell takes the terminal (its own settings) and continues the run behind it
  kFailOnce,        // the next read and the next change of the settings fail
  kFailForGood,     // every read and change of the settings fails from now on
  kShellSettings,   // another program sets the settings whole: a shell's own
  kEchoOn,          // another program sets a flag raw mode changed: echo
  kIxany,           // another program sets a flag raw mode leaves alone: IXANY
  kAnswerNow,       // the terminal's answer arrives
  kAnswerLate,      // ... 300 ms from now, as over a network
  kAnswerInPieces,  // ... in two pieces, 200 ms apart
  kHangUp,          // the terminal hangs up: SIGHUP, and every call on it fails for good
};

const char* const kEvNames[] = {
    "kTerm",   "kSegv",      "kTstp",       "kTtin",           "kTtou",          "kStop",
    "kContFg", "kContBg",    "kFailOnce",   "kFailForGood",    "kShellSettings", "kEchoOn",
    "kIxany",  "kAnswerNow", "kAnswerLate", "kAnswerInPieces", "kHangUp",
};

constexpr Ev kEveryEvent[] = {
    Ev::kTerm,   Ev::kSegv,      Ev::kTstp,       Ev::kTtin,           Ev::kTtou,          Ev::kStop,
    Ev::kContFg, Ev::kContBg,    Ev::kFailOnce,   Ev::kFailForGood,    Ev::kShellSettings, Ev::kEchoOn,
    Ev::kIxany,  Ev::kAnswerNow, Ev::kAnswerLate, Ev::kAnswerInPieces, Ev::kHangUp,
};

// The events that cross most: stops, continues, ending signals, another
// program's changes and the answer; the orders of three events are made of
// these, from the moment raw mode is set.
constexpr Ev kCrossingEvents[] = {Ev::kTerm,   Ev::kTstp,  Ev::kStop,          Ev::kContFg,
                                  Ev::kContBg, Ev::kIxany, Ev::kShellSettings, Ev::kAnswerNow};

const std::string kAnswer = "\x1b[5;1R";

// An event at a point: the points of a run are its calls through the tables
// of calls, in order, from 1 (a run of sigactions, which nothing can come
// between, counts as one), its stops, and a moment 100 ms into each wait
// that lasts.
struct Injection {
  int point;
  Ev event;
};
using Order = std::vector<Injection>;

std::string Describe(const Order& order) {
  std::ostringstream text;
  text << "Broken({";
  for (size_t i = 0; i < order.size(); ++i) {
    text << (i == 0 ? "" : ", ") << "{" << order[i].point
         << ", Ev::" << kEvNames[static_cast<int>(order[i].event)] << "}";
  }
  text << "})";
  return text.str();
}

// The invariants.
enum Invariant {
  kSettingsAtTheEnd,
  kAnswerRead,
  kEndedAsTheRulesSay,
  kStopTaken,
  kNoStopWithTheAnswerOnItsWay,
  kNoHandlerInsideAnother,
  kWaitWithinItsBound,
  kInvariants,
};

const char* const kInvariantMessages[] = {
    ("the settings at the end are not the ones found, with what another program set meanwhile, nor those the "
     "terminal was handed back with"),
    "the answer was left unread where the rules say it is read",
    "the run didn't end the way the rules say",
    "a stop the run could catch wasn't taken, though nothing cancelled it",
    "the run stopped with its answer on its way",
    "a handler ran inside another",
    "the answer's wait outlasted its second",
};

// What a known limit looks like in an order, noted as the order is played.
struct Circumstances {
  bool sigstopWhileAwaited = false;  // SIGSTOP (or a stop unseen and bg) while the answer may be on its way
  bool terminalGone = false;         // the terminal hung up, or refuses every settings call
  bool faultWhileAwaited = false;    // SIGSEGV while the answer may be on its way
  bool changeInTheRunsStep = false;  // another program's change between the run's look and its change
  bool continueInTheStopsStep = false;  // the shell's continue just before the run sends itself its stop
};

// Orders the rules can't decide: what the run can't see, can't catch, or
// can't do once the terminal is gone. Each is a line of the manual page's
// BUGS (the test below holds them against it).
struct KnownLimit {
  const char* what;
  const char* bugsLine;  // words of the manual page's BUGS, as they stand there
  bool Circumstances::*when;
  Invariant exempted;
};

const KnownLimit kKnownLimits[] = {
    {"SIGSTOP can't wait for the answer",
     "SIGSTOP after the question went out and before the answer was read may",
     &Circumstances::sigstopWhileAwaited, kAnswerRead},
    {"after SIGSTOP and bg the run waits for its answer no more, and a later stop finds it unread",
     "SIGSTOP after the question went out and before the answer was read may",
     &Circumstances::sigstopWhileAwaited, kNoStopWithTheAnswerOnItsWay},
    {"a wait that fails for good leaves the answer",
     "A wait for the answer that fails for good leaves what is", &Circumstances::terminalGone, kAnswerRead},
    {"a put-back that fails every time leaves the settings raw",
     "A put\\-back whose settings calls fail every time", &Circumstances::terminalGone, kSettingsAtTheEnd},
    {"faults never wait for the answer",
     "SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP never wait for the answer",
     &Circumstances::faultWhileAwaited, kAnswerRead},
    {"a change between the run's look at the settings and its change of them is lost",
     "between the program's look at the terminal's settings and its", &Circumstances::changeInTheRunsStep,
     kSettingsAtTheEnd},
    {"a continue just before the run sends itself its stop is lost",
     "A continue that comes within a few microseconds of the program's own",
     &Circumstances::continueInTheStopsStep, kEndedAsTheRulesSay},
};

struct termios ShellSettings() {
  struct termios settings = CookedSettings();
  settings.c_lflag |= TOSTOP;
  settings.c_cc[VERASE] = 8;
  return settings;
}

bool IsAStepCall(const std::string& point) {
  return point == "GetSettings" || point == "SetSettings" || point == "OwnGroup" ||
         point == "ForegroundGroup";
}

// One order played; what broke.
struct Played {
  std::vector<std::string> points;  // each point's name, in order
  std::vector<Invariant> broken;    // invariants broken, known limits left out
  std::vector<size_t> limits;       // the known limits (kKnownLimits) that covered a broken invariant
};

class Player {
 public:
  explicit Player(const Order& order) : order_(order) {}

  Played Play() {
    FakeTerminalInPlace fake;
    f_ = &*fake;
    PendingIoError = 0;
    ResetRunFiles();
    f_->environment["LC_ALL"] = "C.UTF-8";
    f_->beforeCall = [this](const char* name, int) { AtPoint(name); };
    ConsoleStartup();
    waitEnd_ = f_->clock;
    WriteText(0, StdOutputText, TextOf("Bad segment file \"NEW.SEG\" wasn't accepted"));
    EndLine(StdOutputText);
    ConsoleShutdown();
    f_->beforeCall = nullptr;
    Check();
    return played_;
  }

 private:
  void AtPoint(const char* name) {
    const std::string point = name;
    if (point == "SetAction" && last_ == point) return;  // nothing comes between the guard's sigactions
    if (point != "stopped") stopInTheRunsStep_ = false;
    last_ = point;
    played_.points.push_back(point);
    const int here = static_cast<int>(played_.points.size());
    while (next_ < order_.size() && order_[next_].point == here) Apply(order_[next_++].event, point);
  }

  void Apply(Ev event, const std::string& point) {
    FakeTerminal& f = *f_;
    if (f.Gone()) return;
    ++f.mark;
    const bool awaited = Hold.awaited != 0;
    const bool change =
        event == Ev::kShellSettings || event == Ev::kEchoOn || event == Ev::kIxany || event == Ev::kContBg;
    // A SIGSTOP there holds the run in its step, whatever comes meanwhile.
    if (change && (IsAStepCall(point) || stopInTheRunsStep_)) circumstances_.changeInTheRunsStep = true;
    if (event == Ev::kStop && IsAStepCall(point)) stopInTheRunsStep_ = true;
    if ((event == Ev::kContFg || event == Ev::kContBg) && point == "SignalSelf")
      circumstances_.continueInTheStopsStep = true;
    switch (event) {
      case Ev::kTerm:
      case Ev::kSegv: {
        const int signal = event == Ev::kTerm ? SIGTERM : SIGSEGV;
        if (signal == SIGSEGV && awaited) circumstances_.faultWhileAwaited = true;
        ExpectEnd(signal, awaited);
        f.Send(signal);
        break;
      }
      case Ev::kTstp:
      case Ev::kTtin:
      case Ev::kTtou:
        // One that comes while the run is stopped goes with the continue.
        if (!f.stopped) stopsAskedAt_.push_back(f.mark);
        f.AskStop(event == Ev::kTstp ? SIGTSTP : event == Ev::kTtin ? SIGTTIN : SIGTTOU);
        break;
      case Ev::kStop:
        if (awaited) circumstances_.sigstopWhileAwaited = true;
        f.Send(SIGSTOP);
        break;
      case Ev::kContFg:
        continuesAt_.push_back(f.mark);
        f.ContinueAsTheShell();
        break;
      case Ev::kContBg:
        if (awaited || f.askedAt < 0) circumstances_.sigstopWhileAwaited = true;
        continuesAt_.push_back(f.mark);
        handedBack_ = true;
        world_ = LineEditorSettings();
        f.inForeground = false;
        f.settings = world_;
        f.ContinueAsTheShell();
        break;
      case Ev::kFailOnce:
        f.getFailures = 1;
        f.setFailures = 1;
        break;
      case Ev::kFailForGood:
        circumstances_.terminalGone = true;
        f.getFailures = f.setFailures = 1 << 20;
        break;
      case Ev::kShellSettings:
        f.settings = ShellSettings();
        found_ = ShellSettings();  // what it set of what raw mode leaves alone stays
        world_ = ShellSettings();
        break;
      case Ev::kEchoOn:
        f.settings.c_lflag |= ECHO;  // raw mode changed it: put back as found
        world_.c_lflag |= ECHO;
        break;
      case Ev::kIxany:
        f.settings.c_iflag |= IXANY;
        found_.c_iflag |= IXANY;
        world_.c_iflag |= IXANY;
        break;
      case Ev::kAnswerNow:
        Answer({0});
        break;
      case Ev::kAnswerLate:
        Answer({300});
        break;
      case Ev::kAnswerInPieces:
        Answer({0, 200});
        break;
      case Ev::kHangUp:
        circumstances_.terminalGone = true;
        f.getFailures = f.setFailures = 1 << 20;
        f.waitFailures.assign(64, -EIO);
        f.readFailures.assign(64, -EIO);
        ExpectEnd(SIGHUP, awaited);
        f.Send(SIGHUP);
        break;
    }
  }

  // The ending signals the run may end by: the first sent, and any sent
  // while it still waited to be delivered (the system picks among those);
  // but a fault that comes while it is held for the answer ends the run.
  void ExpectEnd(int signal, bool awaited) {
    const FakeTerminal& f = *f_;
    if (ends_.empty()) {
      ends_.push_back(signal);
    } else if (signal == SIGSEGV && awaited && !f.stopped) {
      ends_ = {signal};
    } else if (sigismember(&f.pending, ends_.front()) == 1) {
      ends_.push_back(signal);
    }
  }

  // The answer, in pieces that arrive so long after now; the first answer
  // typed is the one the run waits for, anything after it typed keys.
  void Answer(std::initializer_list<int64_t> after) {
    FakeTerminal& f = *f_;
    size_t at = 0;
    const size_t pieces = after.size();
    for (const int64_t delay : after) {
      const size_t length = kAnswer.size() / pieces + (at == 0 ? kAnswer.size() % pieces : 0);
      f.Type(f.clock + delay, kAnswer.substr(at, length));
      at += length;
    }
    if (firstAnswerEnd_ == 0) {
      firstAnswerEnd_ = f.input.size();
      firstAnswerArrives_ = f.input.back().first;
    }
  }

  void Break(Invariant invariant) {
    for (size_t i = 0; i < std::size(kKnownLimits); ++i) {
      const KnownLimit& limit = kKnownLimits[i];
      if (limit.exempted == invariant && circumstances_.*limit.when) {
        played_.limits.push_back(i);
        return;
      }
    }
    played_.broken.push_back(invariant);
  }

  void Check() {
    const FakeTerminal& f = *f_;
    // The settings: those found, with what another program set meanwhile;
    // where the terminal was handed back, as the shell and others left them.
    const struct termios& end = f.endedBy != 0 || f.stoppedForGood ? f.settingsAtEnd : f.settings;
    if (!SameAttributes(end, handedBack_ ? world_ : found_)) Break(kSettingsAtTheEnd);
    // The answer: read whole where it came after the question, within its
    // second (a byte that comes with the second's end is too late).
    if (f.askedAt >= 0 && firstAnswerEnd_ > 0 && f.input.front().first >= f.askedAt &&
        firstAnswerArrives_ < f.askedAt + 1000 && f.taken < firstAnswerEnd_) {
      Break(kAnswerRead);
    }
    const bool endedWell =
        ends_.empty() ? f.endedBy == 0 : std::find(ends_.begin(), ends_.end(), f.endedBy) != ends_.end();
    if (f.stoppedForGood || !endedWell) Break(kEndedAsTheRulesSay);
    for (const int asked : stopsAskedAt_) {
      // Any stop after it takes it: a SIGSTOP before it, whose continue
      // discards it, too.
      bool taken = false, cancelled = f.endedBy != 0;
      for (const auto& stop : f.stopLog) taken = taken || stop.mark >= asked;
      for (const int continued : continuesAt_) cancelled = cancelled || continued > asked;
      if (!taken && !cancelled) Break(kStopTaken);
    }
    // No stop with the answer on its way: one that comes within the wait's
    // second comes once the answer is read.
    const bool answerDue = firstAnswerEnd_ > 0 && firstAnswerArrives_ < f.askedAt + 1000;
    for (const auto& stop : f.stopLog) {
      if (stop.signal == SIGSTOP || !stop.asked || stop.at >= f.askedAt + 1000 || !answerDue) continue;
      if (stop.taken < firstAnswerEnd_ && !circumstances_.terminalGone) Break(kNoStopWithTheAnswerOnItsWay);
    }
    if (!f.nestedHandlers.empty()) Break(kNoHandlerInsideAnother);
    if (f.askedAt >= 0 && waitEnd_ > f.askedAt + 1000) Break(kWaitWithinItsBound);
  }

  const Order& order_;
  FakeTerminal* f_ = nullptr;
  size_t next_ = 0;
  std::string last_;
  Played played_;
  Circumstances circumstances_;
  struct termios found_ = CookedSettings();
  struct termios world_ = CookedSettings();  // the settings as other programs left them
  bool handedBack_ = false;
  bool stopInTheRunsStep_ = false;
  size_t firstAnswerEnd_ = 0;       // the input's bytes up to the end of the first answer
  int64_t firstAnswerArrives_ = 0;  // when its last piece arrives
  std::vector<int> ends_;
  std::vector<int> stopsAskedAt_;
  std::vector<int> continuesAt_;
  int64_t waitEnd_ = 0;
};

Played Play(const Order& order) { return Player(order).Play(); }

// The invariants an order breaks, as messages; empty when it keeps them
// all. A failing order prints a call of this, to replay it.
std::vector<std::string> Broken(const Order& order) {
  std::vector<std::string> messages;
  for (const Invariant invariant : Play(order).broken) messages.push_back(kInvariantMessages[invariant]);
  return messages;
}

struct Exploration {
  long orders[4] = {0, 0, 0, 0};  // by depth
  long limits = 0;                // orders a known limit covers
  long byLimit[std::size(kKnownLimits)] = {};
  std::vector<std::string> failures;
  long firstFailureAt = 0;  // the orders played until the first failure, that one included
  std::vector<std::string> limited[std::size(kKnownLimits)];  // a few orders of each
};

// Every order that extends `order` by one event of `events` at a point at
// or after its last one (and not before `first`), to `depth` events.
void Explore(const Order& order, size_t depth, const std::vector<Ev>& events, int first,
             Exploration& exploration) {
  const Played played = Play(order);
  ++exploration.orders[order.size()];
  if (!played.limits.empty()) ++exploration.limits;
  for (const size_t limit : played.limits) {
    ++exploration.byLimit[limit];
    if (exploration.limited[limit].size() < 5) exploration.limited[limit].push_back(Describe(order));
  }
  if (!played.broken.empty()) {
    if (exploration.failures.empty())
      exploration.firstFailureAt =
          exploration.orders[0] + exploration.orders[1] + exploration.orders[2] + exploration.orders[3];
    std::string message = Describe(order) + ":";
    for (const Invariant invariant : played.broken)
      message += std::string(" ") + kInvariantMessages[invariant] + ";";
    exploration.failures.push_back(message);
    return;
  }
  if (order.size() == depth) return;
  const int from = order.empty() ? first : order.back().point;
  const int points = static_cast<int>(played.points.size());
  for (int point = from; point <= points; ++point) {
    for (const Ev event : events) {
      Order longer = order;
      longer.push_back({point, event});
      Explore(longer, depth, events, first, exploration);
    }
  }
}

// Runs the exploration and reports it: the orders by depth, the time, the
// orders each known limit covered, and every order that broke a rule.
void ExploreAndReport(size_t depth, const std::vector<Ev>& events, int first) {
  const auto start = std::chrono::steady_clock::now();
  Exploration exploration;
  Explore({}, depth, events, first, exploration);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "explored in %.1f s: orders of one event %ld, of two %ld, of three %ld; %ld under a known limit\n",
      seconds, exploration.orders[1], exploration.orders[2], exploration.orders[3], exploration.limits);
  for (size_t i = 0; i < std::size(kKnownLimits); ++i) {
    std::printf("  under \"%s\": %ld orders\n", kKnownLimits[i].what, exploration.byLimit[i]);
    if (std::getenv("EXPLORER_POINTS") != nullptr) {
      for (const std::string& order : exploration.limited[i]) std::printf("    %s\n", order.c_str());
    }
  }
  for (size_t i = 0; i < exploration.failures.size() && i < 20; ++i) ADD_FAILURE() << exploration.failures[i];
  if (!exploration.failures.empty()) std::printf("first failure at order %ld\n", exploration.firstFailureAt);
  if (const char* all = std::getenv("EXPLORER_FAILURES")) {
    std::ofstream out(all);
    for (const std::string& failure : exploration.failures) out << failure << "\n";
  }
  EXPECT_TRUE(exploration.failures.empty()) << exploration.failures.size() << " orders break the rules";
}

// The first point of the run's raw mode: the one after the change of the
// settings that set it, on a run that nothing disturbs.
int RawModeSet() {
  const Played played = Play({});
  for (size_t i = 0; i < played.points.size(); ++i) {
    if (played.points[i] == "SetSettings") return static_cast<int>(i) + 2;
  }
  return 1;
}

TEST(TerminalExplorer, EveryOrderOfTwoEventsKeepsTheRules) {
  ExploreAndReport(2, std::vector<Ev>(std::begin(kEveryEvent), std::end(kEveryEvent)), 1);
}

// Three events, those that cross most, from the moment raw mode is set.
TEST(TerminalExplorer, EveryOrderOfThreeCrossingEventsKeepsTheRules) {
  ExploreAndReport(3, std::vector<Ev>(std::begin(kCrossingEvents), std::end(kCrossingEvents)), RawModeSet());
}

// What the exploration found when each of the rules was taken back in its
// turn, replayed: a second Ctrl-Z while fg sets raw mode again, a continue
// while a stop puts back, Ctrl-Z while the answer is on its way, and a
// change made while the run was stopped by SIGSTOP.
TEST(TerminalExplorer, OrdersThatOnceBrokeTheRulesKeepThem) {
  EXPECT_TRUE(Broken({{10, Ev::kTstp}, {26, Ev::kTstp}}).empty());
  EXPECT_TRUE(Broken({{10, Ev::kTstp}, {16, Ev::kContBg}}).empty());
  EXPECT_TRUE(Broken({{1, Ev::kAnswerLate}, {20, Ev::kTstp}}).empty());
  EXPECT_TRUE(Broken({{10, Ev::kStop}, {17, Ev::kIxany}}).empty());
}

// Each known limit is a line of the manual page's BUGS.
TEST(TerminalExplorer, KnownLimitsAreTheManualPagesBugs) {
  std::ifstream page(std::string(NOTICE_SOURCE_DIR) + "/man/notice.1.in");
  std::stringstream text;
  text << page.rdbuf();
  const std::string all = text.str();
  const size_t bugs = all.find(".SH BUGS");
  ASSERT_NE(bugs, std::string::npos);
  const std::string section = all.substr(bugs, all.find(".SH", bugs + 1) - bugs);
  for (const KnownLimit& limit : kKnownLimits) {
    EXPECT_NE(section.find(limit.bugsLine), std::string::npos) << limit.what << ": not in BUGS";
  }
}

}  // namespace
