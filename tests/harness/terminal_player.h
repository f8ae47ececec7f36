// Runs on a pseudo-terminal that the test plays as a terminal emulator
// would, with the program as session leader, as a command of a shell that
// leads the session, or as a foreground job of a job-control shell
// (job_shell.h).
//
// Contract: each run gets a pseudo-terminal of its own, with the size and
// the starting settings the script gives, and the set-up of program_runner.h
// (the environment, the user, the limits, the blocked signals). The test
// plays the terminal's side and records what arrives. It answers each
// cursor-position query (ESC[6n) as it arrives, in the manner of the
// script's answer, but the first ones, as many as the timeline has Answer
// events: those get their answer from those events. It delivers each event
// of the timeline at its time after its anchor, the events in time order
// and those due together in the order the script lists them; an event that
// must wait (for the program's id, for an answer on its way, for raw mode)
// holds back the events after it, but no answer. Nothing continues a
// stopped program but the timeline. The run returns once the program (or
// the command in its place, and every process started under it) has ended;
// a run still going after 10 s is killed with everything it started and
// fails the test. Answers on their way at the end are typed all the same,
// as a terminal's would arrive; events not yet delivered are dropped. What
// the run leaves (its settings, its unread input) is read before the
// terminal closes. A script that can't be played as written (an answer from
// a terminal that never answers, an answer outside the window, a leader's
// command without a leader) fails the test.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "harness/job_shell.h"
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

// What a time in the timeline counts from. Each anchor but kStart and
// kShown happens any number of times; an event names the occurrence.
enum class Anchor {
  kStart,         // the program's start (the fork)
  kQueryArrived,  // a cursor-position query has arrived whole
  kReply,         // an answer has been typed whole (its last piece)
  kStop,          // the program was seen stopped; a job, once its leader reported it stopped
  kContinue,      // the timeline sent SIGCONT, or the leader reported the job continued (fg, bg, kill %1)
  kShown,         // the terminal has received `shown`, counted from the run's first byte
};

// When an event is due: `after` past the `nth` occurrence of `anchor`.
struct When {
  Anchor anchor = Anchor::kStart;
  int nth = 1;
  std::chrono::milliseconds after{0};
  std::string shown;  // kShown only
};

When AfterStart(std::chrono::milliseconds after = {});
When AfterQuery(std::chrono::milliseconds after = {}, int nth = 1);
When AfterReply(std::chrono::milliseconds after = {}, int nth = 1);
When AfterStop(std::chrono::milliseconds after = {}, int nth = 1);
When AfterContinue(std::chrono::milliseconds after = {}, int nth = 1);
When OnceShown(const std::string& text, std::chrono::milliseconds after = {});

// A change of the terminal's settings, as another program makes it.
using SettingsChange = std::function<void(struct termios& settings)>;

// One event of the timeline. Made by the functions below, each saying what
// the event does.
struct TerminalEvent {
  enum Kind {
    kAnswer,
    kTypeKeys,
    kSignal,
    kChangeSettings,
    kResize,
    kHangUp,
    kCloseTerminal,
    kLeader,
    kCall,
    kCallWithTurnHolder,
    kReadFifo,
    kNoteWhileStopped,
    kNoteCaughtSignals,
  };
  Kind kind = kAnswer;
  std::string text;                              // kTypeKeys: the keys; kReadFifo: the FIFO's path
  int signal = 0;                                // kSignal
  bool toTurnHolder = false;                     // kSignal: to the turn's holder, not the program
  SettingsChange change;                         // kChangeSettings
  int rows = 0;                                  // kResize
  int columns = 0;                               // kResize
  JobCommand command = JobCommand::kForeground;  // kLeader
  std::function<void()> call;                    // kCall
  std::function<void(pid_t turnHolder)> callWithTurnHolder;  // kCallWithTurnHolder
};

// An answer, in the script's manner: each is for one of the first queries,
// which get none as they arrive. It waits until the terminal is out of
// canonical mode, at most 1 s: a program continued sets raw mode again
// before it reads, and an answer typed earlier would be echoed.
TerminalEvent Answer();
// Keys typed on the terminal (a Ctrl-Z, say).
TerminalEvent TypeKeys(const std::string& keys);
// `signal` sent to the program (for a job, once its leader has reported
// its id), or to the process that holds the terminal's turn then
// (TurnHolder; none fails the test). SIGCONT sent is a continue.
TerminalEvent SendSignal(int signal);
TerminalEvent SendSignalToTurnHolder(int signal);
// SIGSTOP and SIGCONT, to the program and to the turn's holder.
TerminalEvent Stop();
TerminalEvent Continue();
TerminalEvent StopTurnHolder();
TerminalEvent ContinueTurnHolder();
// The settings changed at once (TCSANOW) as `change` says, as another
// program on the terminal changes them; with the changes below by name.
TerminalEvent ChangeSettings(const SettingsChange& change);
SettingsChange ControlCharacter(int index, cc_t value);         // c_cc[index] = value
SettingsChange FlagsOn(tcflag_t termios::*flags, tcflag_t on);  // FlagsOn(&termios::c_iflag, IXANY)
SettingsChange FlagsOff(tcflag_t termios::*flags, tcflag_t off);
// The window's new size (TIOCSWINSZ, which signals SIGWINCH).
TerminalEvent Resize(int rows, int columns);
// A hang-up of every descriptor of the terminal (TIOCVHANGUP, which
// signals SIGHUP); the test reads the settings and the input through a new
// one from then on.
TerminalEvent HangUp();
// The terminal's master side closed, as a terminal emulator's window is:
// nothing arrives or is typed from then on, and the settings at the end are
// those of the moment of the close (nobody can change them after it).
TerminalEvent CloseTerminal();
// The job-control leader's commands (kForegroundJob only): fg; bg; kill %1
// (SIGTERM and SIGCONT, the job behind it). Before bg and kill %1, what the
// program wrote is read: what comes after is receivedAfterContinue.
TerminalEvent Foreground();
TerminalEvent Background();
TerminalEvent Terminate();
// The test's own code, run in the player's loop (what arrives meanwhile is
// read after it returns); the second with the turn's holder then, and not
// called, but a failure, when none holds it.
TerminalEvent Call(const std::function<void()>& call);
TerminalEvent CallWithTurnHolder(const std::function<void(pid_t turnHolder)>& call);
// The FIFO at `path` opened for reading, and read to its end into fifoGot.
TerminalEvent ReadFifo(const std::string& path);
// Once every answer on its way has been typed, the settings and the bytes
// waiting in the terminal's input, unread, as FIONREAD counts them once the
// count has held for 20 ms, into settingsWhileStopped and
// inputWaitingWhileStopped. The count is taken with line editing off for
// the moment, so that a part of a line counts too; where something waits,
// line editing turned on again makes it a line of its own.
TerminalEvent NoteWhileStopped();
// The signals the program catches, into caughtSignals.
TerminalEvent NoteCaughtSignals();

struct TimedEvent {
  When when;
  TerminalEvent event;
};

// How the terminal answers a query.
struct AnswerManner {
  bool given = true;                  // false: never
  std::chrono::milliseconds late{0};  // after the query, or after the Answer event, as over a network
  bool inTwoPieces = false;           // the final "R" 200 ms after the rest
};

// A run with descriptors 1 and 2 on a pseudo-terminal that the test plays:
// the terminal as the set-up fields say, its answers, and the timeline.
struct TerminalScript {
  int columns = 80;
  int rows = 24;
  TerminalSession session = TerminalSession::kLeader;
  TerminalInput input = TerminalInput::kTerminal;
  TerminalOutput output = TerminalOutput::kTerminal;
  bool signalKeysOff = false;        // the terminal starts with ISIG off (stty -isig)
  std::string typedAhead;            // typed on the terminal before the program starts
  std::vector<std::string> command;  // run this instead of the program (a shell, say)
  int replyRow = 1;                  // the position each answer gives, within the window
  int replyColumn = 1;
  AnswerManner answer;
  std::vector<TimedEvent> timeline;

  // This script with `event` added at `when`, or with the answer's manner
  // changed.
  [[nodiscard]] TerminalScript At(const When& when, const TerminalEvent& event) const;
  [[nodiscard]] TerminalScript AnswerLate(std::chrono::milliseconds late) const;
  [[nodiscard]] TerminalScript AnswerInTwoPieces() const;
  [[nodiscard]] TerminalScript NeverAnswer() const;
};

// A terminal of 24 rows of 80 columns that answers each query at once,
// the cursor on row 1 and column 1, with the program as its session
// leader, and an empty timeline.
TerminalScript Script();

struct TerminalRun {
  std::string received;  // every byte the program sent to the terminal
  int exitStatus = -1;
  int signal = 0;                            // the ending signal, 0 when it exited
  size_t queries = 0;                        // ESC[6n that arrived
  struct termios settingsBefore = {};        // the settings at the start, the script's starting ones set
  struct termios settingsAfter = {};         // the settings at the end (after CloseTerminal, at the close)
  bool settingsRestored = false;             // settingsAfter equal settingsBefore
  bool settingsKeptAtFirstOutput = false;    // ... and so did they when the first byte arrived
  bool stopped = false;                      // the program was seen stopped (anchor kStop)
  bool restoredWhileStopped = false;         // the settings at the last stop equal settingsBefore
  long keysToStopMilliseconds = -1;          // from the last keys typed before the first stop to that stop
  int inputWaitingWhileStopped = -1;         // NoteWhileStopped's count; -1 without one
  struct termios settingsWhileStopped = {};  // NoteWhileStopped's settings
  std::string leftInput;                     // input the run left unread on the terminal
  std::string otherTerminalGot;              // what reached the second terminal
  std::string receivedAfterContinue;         // what the terminal got after the leader's bg or kill %1
  bool shellSettingsKept = false;            // settingsAfter equal those the leader set at bg
  std::string fifoGot;                       // what was read from ReadFifo's FIFO
  uint64_t caughtSignals = 0;                // bit n-1 for signal n, as NoteCaughtSignals found them
  long milliseconds = 0;
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script);

// Where `actual` differs from `expected`, flag word by flag word and
// control character by control character; empty when they are the same.
std::string SettingsDifference(const struct termios& expected, const struct termios& actual);

// The process that holds the turn of the terminal open as `terminal`: the
// one with a write lock on it. 0 when none does, which is no process's id
// (and must never reach kill, which takes 0 for the caller's own group).
pid_t TurnHolder(int terminal);
