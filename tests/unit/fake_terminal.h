// A fake terminal and process behind the terminal's table of calls
// (console/terminal_calls.h), and behind the calls of the system's table
// (base/platform.h) that say what standard output is and what the
// environment holds, so that the console's and the terminal's rules can be
// tried as tables of cases without a terminal: the settings, who is in the
// foreground, the signal actions, mask and pending set of one process, a
// clock that moves only when the rules wait, the bytes the terminal sends
// and when, the turn's lock, which descriptors are which terminal, and what
// each descriptor was written.
//
// Signals are delivered as the system delivers them: at once when they are
// not blocked, else at the unblock; a handler runs with its action's mask
// added; a stop signal discards a pending SIGCONT and SIGCONT pending stop
// signals; a stopped process takes none but SIGCONT. A default action that
// stops the process runs `whileStopped` and the hook at the point "stopped"
// (what happens meanwhile) and then continues the process with SIGCONT, as
// the shell does, unless a continue came meanwhile. One that ends it is
// noted with the settings at that moment, and the process then counts as
// gone: its calls change nothing any more. So does a process that stopped
// after the shell had continued its job (AskStop, ContinueAsTheShell): it
// waits for ever.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <termios.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/platform.h"
#include "console/terminal_calls.h"

// A terminal as a login shell leaves it: line editing, echo, signal keys.
struct termios CookedSettings();

// Settings a shell's line editor sets while it reads a line: neither the
// cooked ones nor the run's raw ones.
struct termios LineEditorSettings();

struct FakeTerminal {
  static constexpr int kMostSignals = 129;

  // The terminal.
  struct termios settings = CookedSettings();
  bool controlling = true;                  // the terminal is the run's controlling terminal
  bool inForeground = true;                 // the run's group is its foreground group
  int getFailures = 0;                      // so many reads of the settings fail next ...
  int setFailures = 0;                      // ... and so many changes
  int failureError = 5;                     // ... with this error (EIO)
  int settingsWrites = 0;                   // changes made
  std::function<void()> onSettingsWritten;  // after each change that was made

  // The process.
  struct sigaction actions[kMostSignals] = {};
  sigset_t mask = {};
  sigset_t pending = {};
  int pendingCode[kMostSignals] = {};   // the si_code each pending signal came with
  int pendingValue[kMostSignals] = {};  // ... and its value
  std::function<void()> whileStopped;   // what happens while a stop holds the process
  int stops = 0;
  struct Stopped {
    int signal;
    int64_t at;
    size_t taken;  // bytes of the input read by then
    int mark;      // the test's mark then
    bool asked;    // the question had gone out
  };
  std::vector<Stopped> stopLog;  // every stop, in order
  int mark = 0;                  // a count the test keeps, noted with each stop
  bool stopped = false;          // a stop holds the process now
  bool stopAskedFor = false;     // a stop signal came from the terminal (AskStop) and wasn't taken yet
  bool continuedEarly = false;   // ... and the shell continued the job before this process stopped
  bool continuedWhileStopped = false;
  bool stoppedForGood = false;
  int endedBy = 0;                    // the signal whose default action ended the process
  struct termios settingsAtEnd = {};  // the terminal's settings then
  int64_t endedAt = 0;                // and the clock
  std::vector<int> handlerRuns;       // signals whose handler ran, in order
  std::vector<int> nestedHandlers;    // signals whose handler ran inside another handler
  int handlerDepth = 0;               // handlers running now, one inside another

  // The clock, in milliseconds; it moves only in waits and pauses.
  int64_t clock = 1000;
  // Things that happen at a moment, once the clock reaches it in a wait.
  std::multimap<int64_t, std::function<void()>> events;

  // The question: what the run wrote to descriptor 0 and when (-1: not
  // yet), and whether the write fails.
  std::string asked;
  int64_t askedAt = -1;
  bool questionFails = false;

  // The answer: bytes the terminal sends, each arriving at its moment.
  std::vector<std::pair<int64_t, uint8_t>> input;
  size_t taken = 0;               // bytes read so far
  bool ownDescriptor = true;      // the terminal opens by its name (as kNamedDescriptor)
  bool roomBeside = true;         // a descriptor stays free beside the one opened by name
  std::vector<int> closed;        // descriptors closed, in order
  std::vector<int> waitFailures;  // -errno the next waits give, in turn
  std::vector<int> readFailures;  // -errno the next reads give, in turn
  int timerReads = 0;             // reads of descriptor 1 under the timer
  int sleeps = 0;

  // The turn: the lock is held by another process until `lockFreeAt` (-1:
  // for ever); or the system refuses locks on the terminal.
  int64_t lockFreeAt = 0;
  bool locksRefused = false;
  int64_t stoppedInPause = 0;  // the next pause takes this much longer: a stop

  // Descriptors and what they are: the terminal each is (1: the run's, 2:
  // another; none: no terminal), whether descriptor 1 can be read, standard
  // output's file, the environment, and the bytes written to each
  // descriptor but the question's.
  static constexpr int kNamedDescriptor = 10;
  std::map<int, int> terminalOf = {{0, 1}, {1, 1}, {kNamedDescriptor, 1}};
  bool outputReadable = true;
  bool outputUnreadable = false;  // the terminal question fails on descriptor 1 (EIO)
  FileKind outputKind = kCharacterDevice;
  std::map<std::string, std::string> environment;
  std::map<int, std::string> written;

  // Called before each call of the table of terminal calls, with its name
  // and its count from the first (1); whatever it makes happen happens
  // then. Calls made meanwhile are counted but don't call it again.
  std::function<void(const char* call, int count)> beforeCall;
  int calls = 0;
  bool inHook = false;

  // Sends `signal` to the process, from elsewhere (SI_USER, as kill sends
  // it) unless `code` and `value` say otherwise (SI_TIMER and the timer's
  // value: the run's own timer; SI_KERNEL: a caller's alarm, a tracer).
  void Send(int signal, int code = SI_USER, int value = 0);
  // Stops the process by SIGSTOP, which no handler sees, and continues it.
  void StopAndContinue();
  // A stop signal from the terminal (Ctrl-Z, or a read or write from the
  // background), for which the shell will see this process stop.
  void AskStop(int signal);
  // The shell's continue (fg, bg): where this process was asked to stop
  // and hasn't yet, the shell saw the rest of its job stop.
  void ContinueAsTheShell();
  // Arrange: `bytes` arrive at `at`, one after another.
  void Type(int64_t at, const std::string& bytes);
  bool Gone() const { return endedBy != 0 || stoppedForGood; }
  bool HasHandler(int signal) const;
};

// The one fake in place while it lives; the system's calls back after.
class FakeTerminalInPlace {
 public:
  FakeTerminalInPlace();
  ~FakeTerminalInPlace();
  FakeTerminalInPlace(const FakeTerminalInPlace&) = delete;
  FakeTerminalInPlace& operator=(const FakeTerminalInPlace&) = delete;
  FakeTerminal& operator*() { return fake_; }
  FakeTerminal* operator->() { return &fake_; }

 private:
  FakeTerminal fake_;
};
