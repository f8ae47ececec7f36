// Runs on a pseudo-terminal that the test plays as a terminal emulator
// would, with the program as session leader, as a command of a shell that
// leads the session, or as a foreground job of a job-control shell
// (job_shell.h).
//
// Contract: each run gets a pseudo-terminal of its own, with the size and
// the settings the script gives, and the set-up of program_runner.h (the
// environment, the user, the limits, the blocked signals). The test plays
// the terminal's side as the script says and records what arrives; it
// returns once the program (or the command in its place, and every
// process started under it) has ended, and a run still going after 10 s is
// killed with everything it started and fails the test. What the run
// leaves (its settings, its unread input) is read before the terminal
// closes.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/program_runner.h"

// How the program stands to the pseudo-terminal.
enum class TerminalSession {
  kLeader,                 // leads a session with the terminal as its controlling terminal
  kNoControllingTerminal,  // leads a session without a controlling terminal
  kForegroundJob,          // its own process group, in front, under another session leader
};

// What descriptor 0 is during the run.
enum class TerminalInput {
  kTerminal,          // the terminal, read and write
  kTerminalReadOnly,  // the terminal, opened for reading only
  kDevNull,
  kOtherTerminal,  // a second terminal
};

// What descriptor 1 is during the run.
enum class TerminalOutput {
  kTerminal,           // the terminal under its own name, read and write
  kTerminalWriteOnly,  // the terminal, opened for writing only
  kDevTty,             // /dev/tty, read and write: the controlling terminal
};

// What the session leader of a foreground job does once the job stops. It
// takes the terminal back first, as a job-control shell does.
enum class AfterStop {
  kForeground,                // gives the job the terminal again and continues it (fg)
  kForegroundLater,           // fg, three seconds after the stop
  kBackground,                // sets its own settings and continues the job behind it (bg)
  kBackgroundThenForeground,  // bg, then fg 300 ms later
  kTerminate,                 // kill %1: SIGTERM and SIGCONT, the job behind the leader
};

// What the test does when the first cursor-position query (ESC[6n)
// arrives: one thing. It answers unless one of the functions below chose
// another, with what that one needs. Keys typed and a signal sent take
// the place of the reply (a program that stops then gets the reply once
// it is continued), unless they come before it: then the reply follows, as
// late as the terminal answers.
struct AtQuery {
  enum Action {
    kAnswer,                  // the reply, as to every later query
    kTypeKeys,                // `keys` typed on the terminal
    kSendSignal,              // `signal` sent to the program
    kTypeKeysBeforeAnswer,    // `keys` typed, and the reply after them
    kSendSignalBeforeAnswer,  // `signal` sent, and the reply after it
    kStopTurnHolder,          // the turn's holder stopped until `continueOnceShown` arrives
  };
  Action action = kAnswer;
  std::string keys;               // kTypeKeys only
  int signal = 0;                 // kSendSignal only
  std::string continueOnceShown;  // kStopTurnHolder only

  // Keys typed instead of the reply (a Ctrl-C, say).
  static AtQuery TypeKeys(const std::string& keys);
  // A signal sent to the program instead of the reply.
  static AtQuery SendSignal(int signal);
  // Keys typed, or a signal sent, while the reply is on its way: a Ctrl-C
  // typed right after Enter on a terminal whose answers come late.
  static AtQuery TypeKeysBeforeAnswer(const std::string& keys);
  static AtQuery SendSignalBeforeAnswer(int signal);
  // The holder of the terminal's turn (TurnHolder) is stopped with
  // SIGSTOP; once the terminal has received `shown` after the query, it is
  // given the reply and continued. A query that finds no holder fails the
  // test.
  static AtQuery StopTurnHolderUntilShown(const std::string& shown);
};

// A run with descriptors 1 and 2 on a pseudo-terminal that the test plays:
// it records what arrives and answers each cursor-position query at once,
// as a terminal emulator does, but the first as `atQuery` says. A program
// that is not a job of a job-control shell and stops (SIGSTOP at the
// query, say) is continued by the test at once, with the reply then.
struct TerminalScript {
  int columns = 80;
  int rows = 24;
  TerminalSession session = TerminalSession::kLeader;
  TerminalInput input = TerminalInput::kTerminal;
  bool answers = true;  // answer each ESC[6n with the position below
  int replyRow = 1;
  int replyColumn = 1;
  bool replyInTwoPieces = false;   // the reply's "R" 200 ms after the rest
  int replyDelayMilliseconds = 0;  // each reply comes this long after its query, as over a network
  std::string typedAhead;          // typed on the terminal before the program starts
  AtQuery atQuery;                 // what the first query gets
  std::string keysAfterReply;      // typed 300 ms after the first reply (a Ctrl-Z, say)
  // Called 300 ms after the first reply, with the process that holds the
  // terminal's turn then (TurnHolder); when none does, the test fails and
  // it isn't called. What arrives meanwhile is read after it returns.
  std::function<void(pid_t turnHolder)> afterReply;
  bool readCaughtSignals = false;  // reads the program's caught signals at the query
  // A stopped program is checked, then continued as `afterStop` says; in the
  // foreground it is given the reply.
  AfterStop afterStop = AfterStop::kForeground;
  TerminalOutput output = TerminalOutput::kTerminal;
  bool signalKeysOff = false;        // the terminal starts with ISIG off (stty -isig)
  std::string fifoToRead;            // opened for reading once the job is continued, read to its end
  std::vector<std::string> command;  // run this instead of the program (a shell, say)
  std::function<void()> atContinue;  // called as a stopped job is continued (fg or bg)
};

struct TerminalRun {
  std::string received;  // every byte the program sent to the terminal
  int exitStatus = -1;
  int signal = 0;                          // the ending signal, 0 when it exited
  size_t queries = 0;                      // ESC[6n that arrived
  bool settingsRestored = false;           // the terminal settings after equal those before
  bool settingsKeptAtFirstOutput = false;  // ... and so did they when the first byte arrived
  bool stopped = false;                    // the program stopped (and was continued)
  bool restoredWhileStopped = false;
  std::string leftInput;              // input the run left unread on the terminal
  std::string otherTerminalGot;       // what reached the second terminal
  std::string receivedAfterContinue;  // what the terminal got after the job went on in the background
  bool shellSettingsKept = false;     // the settings after equal those the leader set at bg
  std::string fifoGot;                // what was read from `fifoToRead`
  uint64_t caughtSignals = 0;         // bit n-1 for signal n, as the program catches them at the query
  long milliseconds = 0;
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script);

// The process that holds the turn of the terminal open as `terminal`: the
// one with a write lock on it. 0 when none does, which is no process's id
// (and must never reach kill, which takes 0 for the caller's own group).
pid_t TurnHolder(int terminal);
