#include "harness/terminal_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "console/terminal_settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr auto kSecondPieceDelay = milliseconds(200);
constexpr auto kRawModeWait = std::chrono::seconds(1);
constexpr auto kInputSettled = milliseconds(20);
constexpr auto kInputSettleLimit = milliseconds(200);
constexpr auto kPollLimit = milliseconds(10);
const std::string kQuery = "\x1b[6n";

struct PseudoTerminal {
  int master = -1;
  std::string path;
};

PseudoTerminal OpenPseudoTerminal() {
  PseudoTerminal terminal;
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) std::abort();
  terminal.path = ptsname(terminal.master);
  return terminal;
}

[[noreturn]] void StartOnTerminal(const std::vector<std::string>& command, const RunSetup& setup,
                                  const TerminalScript& script, const std::string& terminalPath,
                                  const std::string& otherPath, int report, int control) {
  setsid();
  const int terminal = open(terminalPath.c_str(), O_RDWR | O_NOCTTY);
  if (terminal < 0) _exit(123);
  if (script.session != TerminalSession::kNoControllingTerminal && ioctl(terminal, TIOCSCTTY, 0) != 0)
    _exit(123);
  int input = terminal;
  switch (script.input) {
    case TerminalInput::kTerminal:
      break;
    case TerminalInput::kTerminalReadOnly:
      input = open(terminalPath.c_str(), O_RDONLY | O_NOCTTY);
      break;
    case TerminalInput::kDevNull:
      input = open("/dev/null", O_RDONLY);
      break;
    case TerminalInput::kOtherTerminal:
      input = open(otherPath.c_str(), O_RDWR | O_NOCTTY);
      break;
  }
  int output = terminal;
  switch (script.output) {
    case TerminalOutput::kTerminal:
      break;
    case TerminalOutput::kTerminalWriteOnly:
      output = open(terminalPath.c_str(), O_WRONLY | O_NOCTTY);
      break;
    case TerminalOutput::kDevTty:
      output = open("/dev/tty", O_RDWR);
      break;
  }
  if (input < 0 || output < 0) _exit(123);
  if (script.session == TerminalSession::kForegroundJob)
    LeadForegroundJob(command, setup, input, output, terminal, report, control);
  ExecCommand(command, setup, input, output, terminal);
}

std::string ReadAvailable(int descriptor) {
  std::string bytes;
  struct pollfd ready = {descriptor, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    char chunk[4096];
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

// Waits up to `limit` for a line end on the terminal's master side: the
// echo of typed keys, which shows that the terminal has taken them.
void AwaitEcho(int master, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string echo;
  while (echo.find('\n') == std::string::npos && Clock::now() < deadline) {
    struct pollfd ready = {master, POLLIN, 0};
    poll(&ready, 1, 10);
    echo += ReadAvailable(master);
  }
}

// Everything in the terminal's input queue, complete line or not. Read
// without waiting, whatever a program that outlived its run does to the
// settings meanwhile.
std::string UnreadInput(int slave) {
  struct termios settings;
  tcgetattr(slave, &settings);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &settings);
  fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK);
  std::string bytes;
  char chunk[256];
  for (ssize_t got; (got = read(slave, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
}

// The signals process `pid` catches, from its status in /proc: bit n-1
// for signal n.
uint64_t CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

long MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(to - from).count());
}

// The bytes waiting in the terminal's input once their count has held
// still: typed bytes reach the input a moment after the write to the
// master side. In canonical mode the count holds complete lines only, so
// the count is taken with line editing off for the moment: a part of a
// line (an answer without its line end) counts too. Turned on again, line
// editing takes what waits for a line of its own, which changes nothing
// where nothing waits.
int SettledInputUnedited(int slave);

int SettledInput(int slave) {
  struct termios settings;
  if (tcgetattr(slave, &settings) != 0 || (settings.c_lflag & ICANON) == 0)
    return SettledInputUnedited(slave);
  struct termios unedited = settings;
  unedited.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  tcsetattr(slave, TCSANOW, &unedited);
  const int waiting = SettledInputUnedited(slave);
  tcsetattr(slave, TCSANOW, &settings);
  return waiting;
}

int SettledInputUnedited(int slave) {
  int settled = -1;
  const auto start = Clock::now();
  auto since = start;
  for (;;) {
    int waiting = 0;
    ioctl(slave, FIONREAD, &waiting);
    const auto now = Clock::now();
    if (waiting != settled) {
      settled = waiting;
      since = now;
    } else if (now - since >= kInputSettled || now - start >= kInputSettleLimit) {
      return settled;
    }
    usleep(2000);
  }
}

// An entry of the run's one queue: an event of the timeline, or a piece of
// an answer on its way.
struct Due {
  const TerminalEvent* event = nullptr;  // none for a piece of an answer
  std::string piece;
  bool lastPiece = false;
};

// The test's side of one run: plays the terminal, follows the program and
// delivers the timeline.
class TerminalPlayer {
 public:
  TerminalPlayer(const TerminalScript& script, TerminalRun& run, int& master, int slave,
                 const std::string& slavePath, int other, int report, int control)
      : script_(script),
        run_(run),
        master_(master),
        slave_(slave),
        slavePath_(slavePath),
        other_(other),
        report_(report),
        control_(control),
        shownFired_(script.timeline.size(), false) {
    tcgetattr(slave_, &run_.settingsBefore);
    for (const TimedEvent& timed : script_.timeline) {
      if (timed.event.kind == TerminalEvent::kAnswer) ++heldAnswers_;
    }
    if (heldAnswers_ > 0 && !script_.answer.given)
      ADD_FAILURE() << "an Answer from a terminal that never answers";
    if (script_.replyRow < 1 || script_.replyRow > script_.rows || script_.replyColumn < 1 ||
        script_.replyColumn > script_.columns) {
      ADD_FAILURE() << "an answer outside the window: row " << script_.replyRow << ", column "
                    << script_.replyColumn;
    }
  }
  ~TerminalPlayer() {
    if (fifo_ >= 0) close(fifo_);
  }
  TerminalPlayer(const TerminalPlayer&) = delete;
  TerminalPlayer& operator=(const TerminalPlayer&) = delete;

  void Follow(pid_t child) {
    child_ = child;
    if (report_ < 0) program_ = child;  // a job's comes with the leader's first report
    const auto deadline = Clock::now() + kRunLimit;
    Occurred(Anchor::kStart, Clock::now());
    while (!ended_) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end within 10 s";
        // Every process of the run: the runs a shell started too.
        if (program_ > 0) kill(-program_, SIGKILL);
        kill(-child, SIGKILL);
        break;
      }
      Step();
    }
    run_.received += ReadAvailable(master_);
    DeliverAnswersOnTheirWay();
    if (other_ >= 0) run_.otherTerminalGot += ReadAvailable(other_);
    if (fifo_ >= 0) run_.fifoGot += ReadAvailable(fifo_);
    if (continuedAt_ != std::string::npos) run_.receivedAfterContinue = run_.received.substr(continuedAt_);
    // The leader of a job has only its own end left to report; a program
    // killed at the deadline is reaped here.
    int status = 0;
    if (waitpid(child, &status, 0) == child && report_ < 0) status_ = status;
    if (WIFEXITED(status_)) run_.exitStatus = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) run_.signal = WTERMSIG(status_);
    if (master_ >= 0) tcgetattr(slave_, &run_.settingsAfter);
    run_.settingsRestored = SameAttributes(run_.settingsBefore, run_.settingsAfter);
    run_.shellSettingsKept = shellSettingsSet_ && SameAttributes(shellSettings_, run_.settingsAfter);
    if (master_ >= 0) run_.leftInput = UnreadInput(slave_);
  }

 private:
  void Step() {
    struct pollfd ready[3] = {{master_, POLLIN, 0}, {other_, POLLIN, 0}, {report_, POLLIN, 0}};
    poll(ready, 3, PollTimeout());
    // The leader's reports first: a job's id is known before its output.
    if ((ready[2].revents & POLLIN) != 0) TakeReport();
    if ((ready[0].revents & POLLIN) != 0) TakeOutput();
    if ((ready[1].revents & POLLIN) != 0) run_.otherTerminalGot += ReadAvailable(other_);
    if (fifo_ >= 0) run_.fifoGot += ReadAvailable(fifo_);
    if (report_ < 0) WatchProgram();
    DeliverDue();
  }

  // Until the next entry is due, within the poll's limit; at least 1 ms,
  // for an event that waits.
  int PollTimeout() const {
    if (queue_.empty()) return static_cast<int>(kPollLimit.count());
    const auto wait = std::chrono::ceil<milliseconds>(queue_.begin()->first - Clock::now());
    return static_cast<int>(std::clamp(wait, milliseconds(1), kPollLimit).count());
  }

  void TakeOutput() {
    run_.received += ReadAvailable(master_);
    NoteFirstOutput();
    AnswerNewQueries();
    for (size_t i = 0; i < script_.timeline.size(); ++i) {
      const When& when = script_.timeline[i].when;
      if (when.anchor != Anchor::kShown || shownFired_[i] ||
          run_.received.find(when.shown) == std::string::npos)
        continue;
      shownFired_[i] = true;
      queue_.emplace(Clock::now() + when.after, Due{&script_.timeline[i].event, "", false});
    }
  }

  // Each query is answered as soon as it has arrived whole, after the
  // events due at its arrival; the first ones only by the timeline.
  void AnswerNewQueries() {
    for (size_t at; (at = run_.received.find(kQuery, scanned_)) != std::string::npos;) {
      scanned_ = at + kQuery.size();
      const auto now = Clock::now();
      ++run_.queries;
      Occurred(Anchor::kQueryArrived, now);
      if (run_.queries > heldAnswers_) SendAnswer(now, false);
    }
    if (run_.received.size() >= kQuery.size())
      scanned_ = std::max(scanned_, run_.received.size() - kQuery.size() + 1);
  }

  // The events at the anchor's occurrence now counted, queued for their
  // times in the script's order.
  void Occurred(Anchor anchor, Clock::time_point at) {
    const int nth = ++occurrences_[anchor];
    for (const TimedEvent& timed : script_.timeline) {
      if (timed.when.anchor == anchor && timed.when.nth == nth)
        queue_.emplace(at + timed.when.after, Due{&timed.event, "", false});
    }
  }

  // An answer on its way from `from`, in the script's manner. Typed at once
  // when it is due now and `typeNow` says so, before the events queued after
  // the one that gave it.
  void SendAnswer(Clock::time_point from, bool typeNow) {
    if (!script_.answer.given) return;
    const std::string reply =
        "\x1b[" + std::to_string(script_.replyRow) + ";" + std::to_string(script_.replyColumn) + "R";
    const auto at = from + script_.answer.late;
    const std::string first = script_.answer.inTwoPieces ? reply.substr(0, reply.size() - 1) : reply;
    if (typeNow && script_.answer.late.count() == 0) {
      TypePiece(Due{nullptr, first, !script_.answer.inTwoPieces});
    } else {
      queue_.emplace(at, Due{nullptr, first, !script_.answer.inTwoPieces});
    }
    if (script_.answer.inTwoPieces) queue_.emplace(at + kSecondPieceDelay, Due{nullptr, "R", true});
  }

  void TypePiece(const Due& piece) {
    Type(piece.piece);
    if (piece.lastPiece) Occurred(Anchor::kReply, Clock::now());
  }

  // Every entry that is due and may go, one at a time, in the queue's
  // order: an event that must wait holds back the events after it, but no
  // piece of an answer.
  void DeliverDue() {
    for (bool delivered = true; delivered && !ended_;) {
      delivered = false;
      bool held = false;
      const auto now = Clock::now();
      for (auto entry = queue_.begin(); entry != queue_.end() && entry->first <= now; ++entry) {
        const TerminalEvent* event = entry->second.event;
        if (event != nullptr && !held) held = !MayGo(*event, entry->first, now);
        if (event != nullptr && held) continue;
        const Due due = entry->second;
        queue_.erase(entry);
        if (event == nullptr) {
          TypePiece(due);
        } else {
          Deliver(*event);
        }
        delivered = true;
        break;
      }
    }
  }

  bool MayGo(const TerminalEvent& event, Clock::time_point due, Clock::time_point now) const {
    switch (event.kind) {
      case TerminalEvent::kSignal:
        return event.toTurnHolder || program_ > 0;
      case TerminalEvent::kNoteCaughtSignals:
        return program_ > 0;
      case TerminalEvent::kNoteWhileStopped:
        return std::none_of(queue_.begin(), queue_.end(),
                            [](const auto& entry) { return entry.second.event == nullptr; });
      case TerminalEvent::kAnswer: {
        struct termios settings;
        return master_ < 0 || tcgetattr(slave_, &settings) != 0 || (settings.c_lflag & ICANON) == 0 ||
               now - due >= kRawModeWait;
      }
      default:
        return true;
    }
  }

  void Deliver(const TerminalEvent& event) {
    switch (event.kind) {
      case TerminalEvent::kAnswer:
        SendAnswer(Clock::now(), true);
        break;
      case TerminalEvent::kTypeKeys:
        Type(event.text);
        keysTypedAt_ = Clock::now();
        break;
      case TerminalEvent::kSignal:
        SendSignal(event);
        break;
      case TerminalEvent::kChangeSettings: {
        struct termios settings;
        tcgetattr(slave_, &settings);
        event.change(settings);
        tcsetattr(slave_, TCSANOW, &settings);
        break;
      }
      case TerminalEvent::kResize: {
        struct winsize size = {};
        size.ws_row = static_cast<unsigned short>(event.rows);
        size.ws_col = static_cast<unsigned short>(event.columns);
        ioctl(slave_, TIOCSWINSZ, &size);
        break;
      }
      case TerminalEvent::kHangUp:
        HangUp();
        break;
      case TerminalEvent::kCloseTerminal:
        CloseMaster();
        break;
      case TerminalEvent::kLeader:
        CommandLeader(event.command);
        break;
      case TerminalEvent::kCall:
        event.call();
        break;
      case TerminalEvent::kCallWithTurnHolder: {
        const pid_t holder = TurnHolder(slave_);
        if (holder == 0) {
          ADD_FAILURE() << "no process holds the terminal's turn for the test's call";
          break;
        }
        event.callWithTurnHolder(holder);
        break;
      }
      case TerminalEvent::kReadFifo:
        fifo_ = open(event.text.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case TerminalEvent::kNoteWhileStopped:
        tcgetattr(slave_, &run_.settingsWhileStopped);
        run_.inputWaitingWhileStopped = SettledInput(slave_);
        break;
      case TerminalEvent::kNoteCaughtSignals:
        run_.caughtSignals = CaughtSignals(program_);
        break;
    }
  }

  void SendSignal(const TerminalEvent& event) {
    const pid_t target = event.toTurnHolder ? TurnHolder(slave_) : program_;
    if (target == 0) {
      ADD_FAILURE() << "no process holds the terminal's turn for " << strsignal(event.signal);
      return;
    }
    kill(target, event.signal);
    if (event.signal == SIGCONT) Occurred(Anchor::kContinue, Clock::now());
  }

  // Every descriptor of the terminal is hung up, the test's own too: the
  // same number is made a new one, which reads the settings and the input
  // from then on.
  void HangUp() {
    if (ioctl(slave_, TIOCVHANGUP) != 0) {
      ADD_FAILURE() << "TIOCVHANGUP: " << strerror(errno);
      return;
    }
    const int reopened = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (reopened < 0 || dup2(reopened, slave_) < 0)
      ADD_FAILURE() << "the hung-up terminal can't be opened again";
    if (reopened >= 0) close(reopened);
  }

  // After the close no descriptor of the terminal reads or changes its
  // settings: those of now are the ones at the end.
  void CloseMaster() {
    if (master_ < 0) return;
    TakeOutput();
    tcgetattr(slave_, &run_.settingsAfter);
    close(master_);
    master_ = -1;
  }

  void CommandLeader(JobCommand command) {
    if (control_ < 0) {
      ADD_FAILURE() << "a job-control leader's command, and the program is no job";
      return;
    }
    if (command != JobCommand::kForeground) {
      // All the program wrote before its stop is there to read now; what
      // comes after is from after the continue.
      TakeOutput();
      continuedAt_ = run_.received.size();
    }
    (void)!write(control_, &command, 1);
  }

  // The program, outside a job: its stop or its end.
  void WatchProgram() {
    if (waitpid(child_, &status_, WNOHANG | WUNTRACED) != child_) return;
    if (WIFSTOPPED(status_)) {
      Stopped();
    } else {
      ended_ = true;
    }
  }

  void Stopped() {
    const auto now = Clock::now();
    run_.stopped = true;
    struct termios settings;
    tcgetattr(slave_, &settings);
    run_.restoredWhileStopped = SameAttributes(run_.settingsBefore, settings);
    if (KeysTyped() && occurrences_[Anchor::kStop] == 0)
      run_.keysToStopMilliseconds = MillisecondsBetween(keysTypedAt_, now);
    Occurred(Anchor::kStop, now);
  }

  bool KeysTyped() const { return keysTypedAt_ != Clock::time_point(); }

  void TakeReport() {
    JobReport message;
    if (read(report_, &message, sizeof message) != sizeof message) {
      ended_ = true;
      return;
    }
    switch (message.event) {
      case JobEvent::kStarted:
        program_ = message.value;
        break;
      case JobEvent::kEnded:
        status_ = message.value;
        ended_ = true;
        break;
      case JobEvent::kStopped:
        Stopped();
        break;
      case JobEvent::kContinuedInForeground:
        Occurred(Anchor::kContinue, Clock::now());
        break;
      case JobEvent::kContinuedInBackground:
        // What the leader set is what the terminal must keep from now on.
        tcgetattr(slave_, &shellSettings_);
        shellSettingsSet_ = true;
        Occurred(Anchor::kContinue, Clock::now());
        break;
    }
  }

  // A terminal's answer on its way arrives whether or not the program is
  // still there to read it: what the run didn't read is left for the next
  // program.
  void DeliverAnswersOnTheirWay() {
    for (const auto& [at, due] : queue_) {
      if (due.event != nullptr) continue;
      std::this_thread::sleep_until(at);
      Type(due.piece);
    }
    queue_.clear();
  }

  // The settings when the first byte of the run arrives: raw mode is set,
  // where it is, before the run writes anything.
  void NoteFirstOutput() {
    if (firstOutputNoted_ || run_.received.empty()) return;
    firstOutputNoted_ = true;
    struct termios now;
    tcgetattr(slave_, &now);
    run_.settingsKeptAtFirstOutput = SameAttributes(run_.settingsBefore, now);
  }

  void Type(const std::string& keys) {
    if (master_ >= 0) (void)!write(master_, keys.data(), keys.size());
  }

  const TerminalScript& script_;
  TerminalRun& run_;
  int& master_;
  int slave_;
  const std::string slavePath_;
  int other_, report_, control_;
  std::vector<bool> shownFired_;  // per event of the timeline anchored at kShown
  size_t heldAnswers_ = 0;        // the first queries, answered by the timeline only
  std::multimap<Clock::time_point, Due> queue_;
  std::map<Anchor, int> occurrences_;
  Clock::time_point keysTypedAt_;
  int fifo_ = -1;
  struct termios shellSettings_;
  bool shellSettingsSet_ = false;
  size_t scanned_ = 0;  // queries before this offset of what arrived are answered
  size_t continuedAt_ = std::string::npos;
  pid_t child_ = -1;
  pid_t program_ = -1;
  int status_ = 0;
  bool ended_ = false;
  bool firstOutputNoted_ = false;
};

TerminalEvent Event(TerminalEvent::Kind kind) {
  TerminalEvent event;
  event.kind = kind;
  return event;
}

TerminalEvent Signal(int signal, bool toTurnHolder) {
  TerminalEvent event = Event(TerminalEvent::kSignal);
  event.signal = signal;
  event.toTurnHolder = toTurnHolder;
  return event;
}

TerminalEvent LeaderCommand(JobCommand command) {
  TerminalEvent event = Event(TerminalEvent::kLeader);
  event.command = command;
  return event;
}

When Anchored(Anchor anchor, milliseconds after, int nth) {
  When when;
  when.anchor = anchor;
  when.nth = nth;
  when.after = after;
  return when;
}

}  // namespace

When AfterStart(milliseconds after) { return Anchored(Anchor::kStart, after, 1); }
When AfterQuery(milliseconds after, int nth) { return Anchored(Anchor::kQueryArrived, after, nth); }
When AfterReply(milliseconds after, int nth) { return Anchored(Anchor::kReply, after, nth); }
When AfterStop(milliseconds after, int nth) { return Anchored(Anchor::kStop, after, nth); }
When AfterContinue(milliseconds after, int nth) { return Anchored(Anchor::kContinue, after, nth); }

When OnceShown(const std::string& text, milliseconds after) {
  When when = Anchored(Anchor::kShown, after, 1);
  when.shown = text;
  return when;
}

TerminalEvent Answer() { return Event(TerminalEvent::kAnswer); }

TerminalEvent TypeKeys(const std::string& keys) {
  TerminalEvent event = Event(TerminalEvent::kTypeKeys);
  event.text = keys;
  return event;
}

TerminalEvent SendSignal(int signal) { return Signal(signal, false); }
TerminalEvent SendSignalToTurnHolder(int signal) { return Signal(signal, true); }
TerminalEvent Stop() { return Signal(SIGSTOP, false); }
TerminalEvent Continue() { return Signal(SIGCONT, false); }
TerminalEvent StopTurnHolder() { return Signal(SIGSTOP, true); }
TerminalEvent ContinueTurnHolder() { return Signal(SIGCONT, true); }

TerminalEvent ChangeSettings(const SettingsChange& change) {
  TerminalEvent event = Event(TerminalEvent::kChangeSettings);
  event.change = change;
  return event;
}

SettingsChange ControlCharacter(int index, cc_t value) {
  return [index, value](struct termios& settings) { settings.c_cc[index] = value; };
}

SettingsChange FlagsOn(tcflag_t termios::*flags, tcflag_t on) {
  return [flags, on](struct termios& settings) { settings.*flags |= on; };
}

SettingsChange FlagsOff(tcflag_t termios::*flags, tcflag_t off) {
  return [flags, off](struct termios& settings) { settings.*flags &= ~off; };
}

TerminalEvent Resize(int rows, int columns) {
  TerminalEvent event = Event(TerminalEvent::kResize);
  event.rows = rows;
  event.columns = columns;
  return event;
}

TerminalEvent HangUp() { return Event(TerminalEvent::kHangUp); }
TerminalEvent CloseTerminal() { return Event(TerminalEvent::kCloseTerminal); }
TerminalEvent Foreground() { return LeaderCommand(JobCommand::kForeground); }
TerminalEvent Background() { return LeaderCommand(JobCommand::kBackground); }
TerminalEvent Terminate() { return LeaderCommand(JobCommand::kTerminate); }

TerminalEvent Call(const std::function<void()>& call) {
  TerminalEvent event = Event(TerminalEvent::kCall);
  event.call = call;
  return event;
}

TerminalEvent CallWithTurnHolder(const std::function<void(pid_t turnHolder)>& call) {
  TerminalEvent event = Event(TerminalEvent::kCallWithTurnHolder);
  event.callWithTurnHolder = call;
  return event;
}

TerminalEvent ReadFifo(const std::string& path) {
  TerminalEvent event = Event(TerminalEvent::kReadFifo);
  event.text = path;
  return event;
}

TerminalEvent NoteWhileStopped() { return Event(TerminalEvent::kNoteWhileStopped); }
TerminalEvent NoteCaughtSignals() { return Event(TerminalEvent::kNoteCaughtSignals); }

TerminalScript TerminalScript::At(const When& when, const TerminalEvent& event) const {
  TerminalScript script = *this;
  script.timeline.push_back({when, event});
  return script;
}

TerminalScript TerminalScript::AnswerLate(milliseconds late) const {
  TerminalScript script = *this;
  script.answer.late = late;
  return script;
}

TerminalScript TerminalScript::AnswerInTwoPieces() const {
  TerminalScript script = *this;
  script.answer.inTwoPieces = true;
  return script;
}

TerminalScript TerminalScript::NeverAnswer() const {
  TerminalScript script = *this;
  script.answer.given = false;
  return script;
}

TerminalScript Script() { return TerminalScript{}; }

std::string SettingsDifference(const struct termios& expected, const struct termios& actual) {
  std::ostringstream difference;
  const struct {
    const char* name;
    tcflag_t expected, actual;
  } flags[] = {{"c_iflag", expected.c_iflag, actual.c_iflag},
               {"c_oflag", expected.c_oflag, actual.c_oflag},
               {"c_cflag", expected.c_cflag, actual.c_cflag},
               {"c_lflag", expected.c_lflag, actual.c_lflag}};
  for (const auto& word : flags) {
    if (word.expected != word.actual)
      difference << word.name << std::hex << " 0x" << word.actual << ", expected 0x" << word.expected
                 << std::dec << "; ";
  }
  for (size_t i = 0; i < sizeof expected.c_cc; ++i) {
    if (expected.c_cc[i] != actual.c_cc[i])
      difference << "c_cc[" << i << "] " << +actual.c_cc[i] << ", expected " << +expected.c_cc[i] << "; ";
  }
  return difference.str();
}

pid_t TurnHolder(int terminal) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(terminal, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid;
}

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script) {
  std::vector<std::string> command = script.command;
  if (command.empty()) {
    command = setup.wrapper;
    command.push_back(ProgramPath(program));
    command.insert(command.end(), arguments.begin(), arguments.end());
  }
  PseudoTerminal terminal = OpenPseudoTerminal();
  const int slave = open(terminal.path.c_str(), O_RDWR | O_NOCTTY);  // kept to read the settings
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(script.columns);
  size.ws_row = static_cast<unsigned short>(script.rows);
  ioctl(slave, TIOCSWINSZ, &size);
  PseudoTerminal other;
  if (script.input == TerminalInput::kOtherTerminal) other = OpenPseudoTerminal();
  if (script.signalKeysOff) {
    struct termios settings;
    tcgetattr(slave, &settings);
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    tcsetattr(slave, TCSANOW, &settings);
  }
  if (!script.typedAhead.empty()) {
    (void)!write(terminal.master, script.typedAhead.data(), script.typedAhead.size());
    AwaitEcho(terminal.master, milliseconds(500));
  }
  int report[2] = {-1, -1}, control[2] = {-1, -1};
  if (script.session == TerminalSession::kForegroundJob && (pipe(report) != 0 || pipe(control) != 0)) {
    std::abort();
  }
  TerminalRun run;
  TerminalPlayer player(script, run, terminal.master, slave, terminal.path, other.master, report[0],
                        control[1]);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) StartOnTerminal(command, setup, script, terminal.path, other.path, report[1], control[0]);
  if (report[1] >= 0) close(report[1]);
  if (control[0] >= 0) close(control[0]);
  player.Follow(child);
  run.milliseconds = MillisecondsBetween(start, Clock::now());
  for (int descriptor : {slave, terminal.master, other.master, report[0], control[1]}) {
    if (descriptor >= 0) close(descriptor);
  }
  return run;
}
