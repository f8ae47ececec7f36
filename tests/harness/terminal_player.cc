#include "harness/terminal_player.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "console/terminal_settings.h"
#include "harness/job_shell.h"

namespace {

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr auto kSecondPieceDelay = std::chrono::milliseconds(200);
constexpr auto kJobStepDelay = std::chrono::milliseconds(300);
constexpr auto kKeysAfterReplyDelay = std::chrono::milliseconds(300);
constexpr auto kLongStop = std::chrono::seconds(3);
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
void AwaitEcho(int master, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string echo;
  while (echo.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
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

// The test's side of one run: plays the terminal and follows the program.
class TerminalPlayer {
 public:
  TerminalPlayer(const TerminalScript& script, int master, int slave, int other, int report, int control)
      : script_(script), master_(master), slave_(slave), other_(other), report_(report), control_(control) {
    tcgetattr(slave_, &before_);
  }
  ~TerminalPlayer() {
    if (fifo_ >= 0) close(fifo_);
  }
  TerminalPlayer(const TerminalPlayer&) = delete;
  TerminalPlayer& operator=(const TerminalPlayer&) = delete;

  void Follow(pid_t child, TerminalRun& run) {
    if (report_ < 0) program_ = child;  // a job's comes with the leader's first report
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!ended_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end within 10 s";
        // Every process of the run: the runs a shell started too.
        if (program_ > 0) kill(-program_, SIGKILL);
        kill(-child, SIGKILL);
        break;
      }
      Step(child, run);
    }
    run.received += ReadAvailable(master_);
    DeliverAnswersOnTheirWay();
    if (other_ >= 0) run.otherTerminalGot += ReadAvailable(other_);
    if (fifo_ >= 0) run.fifoGot += ReadAvailable(fifo_);
    if (continuedAt_ != std::string::npos) run.receivedAfterContinue = run.received.substr(continuedAt_);
    // The leader of a job has only its own end left to report; a program
    // killed at the deadline is reaped here.
    int status = 0;
    if (waitpid(child, &status, 0) == child && report_ < 0) status_ = status;
    if (WIFEXITED(status_)) run.exitStatus = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) run.signal = WTERMSIG(status_);
    struct termios after;
    tcgetattr(slave_, &after);
    run.settingsRestored = SameAttributes(before_, after);
    run.shellSettingsKept = shellSettingsSet_ && SameAttributes(shellSettings_, after);
    run.leftInput = UnreadInput(slave_);
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Step(pid_t child, TerminalRun& run) {
    struct pollfd ready[3] = {{master_, POLLIN, 0}, {other_, POLLIN, 0}, {report_, POLLIN, 0}};
    poll(ready, 3, 10);
    if ((ready[0].revents & POLLIN) != 0) {
      run.received += ReadAvailable(master_);
      NoteFirstOutput(run);
      AnswerNewQueries(run);
    }
    if ((ready[1].revents & POLLIN) != 0) run.otherTerminalGot += ReadAvailable(other_);
    if ((ready[2].revents & POLLIN) != 0) TakeReport(run);
    if (fifo_ >= 0) run.fifoGot += ReadAvailable(fifo_);
    if (stoppedHolder_ != 0 &&
        run.received.find(script_.atQuery.continueOnceShown, stoppedAt_) != std::string::npos) {
      Reply();  // typed while it is stopped, so that it is there when it goes on
      kill(stoppedHolder_, SIGCONT);
      stoppedHolder_ = 0;
    }
    const auto now = Clock::now();
    if (replyDue_ && now >= replyAt_) {
      replyDue_ = false;
      TypeReply();
    }
    if (secondPieceDue_ && now >= secondPieceAt_) {
      secondPieceDue_ = false;
      Type("R");
    }
    if (keysAfterReplyDue_ && now >= keysAfterReplyAt_) {
      keysAfterReplyDue_ = false;
      Type(script_.keysAfterReply);
      if (script_.afterReply) AfterReply();
    }
    if (foregroundDue_ && now >= foregroundAt_) {
      foregroundDue_ = false;
      Continuing();
      Command(JobCommand::kForeground);
    }
    if (fifoDue_ && now >= fifoAt_) {
      fifoDue_ = false;
      fifo_ = open(script_.fifoToRead.c_str(), O_RDONLY | O_NONBLOCK);
    }
    if (report_ < 0 && waitpid(child, &status_, WNOHANG | WUNTRACED) == child) {
      if (WIFSTOPPED(status_)) {
        StoppedOutsideAJob(child, run);
      } else {
        ended_ = true;
      }
    }
  }

  // No shell takes the terminal back: the test notes what the program left
  // and continues it in the foreground, where it still is.
  void StoppedOutsideAJob(pid_t child, TerminalRun& run) {
    run.stopped = true;
    struct termios now;
    tcgetattr(slave_, &now);
    run.restoredWhileStopped = SameAttributes(before_, now);
    kill(child, SIGCONT);
    ReplyAfterContinue();
  }

  void ReplyAfterContinue() {
    if (replyAfterContinue_) {
      AwaitRawMode();  // typed any earlier, the reply would be echoed
      Reply();
    }
    replyAfterContinue_ = false;
  }

  void Continuing() {
    if (script_.atContinue && !continued_) script_.atContinue();
    continued_ = true;
  }

  // Each query is answered as soon as it has arrived whole.
  void AnswerNewQueries(TerminalRun& run) {
    for (size_t at; (at = run.received.find(kQuery, scanned_)) != std::string::npos;) {
      scanned_ = at + kQuery.size();
      if (++run.queries == 1) {
        AtFirstQuery(run);
      } else {
        Reply();
      }
    }
    if (run.received.size() >= kQuery.size())
      scanned_ = std::max(scanned_, run.received.size() - kQuery.size() + 1);
  }

  void AtFirstQuery(TerminalRun& run) {
    if (script_.readCaughtSignals && program_ > 0) run.caughtSignals = CaughtSignals(program_);
    switch (script_.atQuery.action) {
      case AtQuery::kAnswer:
        Reply();
        break;
      case AtQuery::kTypeKeys:
        Type(script_.atQuery.keys);
        replyAfterContinue_ = true;
        break;
      case AtQuery::kSendSignal:
        signalDue_ = true;  // sent once the program is known
        SendDueSignal();
        replyAfterContinue_ = true;
        break;
      case AtQuery::kTypeKeysBeforeAnswer:
        Type(script_.atQuery.keys);
        Reply();
        break;
      case AtQuery::kSendSignalBeforeAnswer:
        signalDue_ = true;
        SendDueSignal();
        Reply();
        break;
      case AtQuery::kStopTurnHolder:
        stoppedHolder_ = TurnHolder(slave_);
        stoppedAt_ = scanned_;
        if (stoppedHolder_ != 0) {
          kill(stoppedHolder_, SIGSTOP);
        } else {
          ADD_FAILURE() << "no process holds the terminal's turn at the query";
        }
        break;
    }
  }

  void SendDueSignal() {
    if (!signalDue_ || program_ <= 0) return;
    kill(program_, script_.atQuery.signal);
    signalDue_ = false;
  }

  // The script's call after the reply, given the turn's holder; none is a
  // fault of the run, and no call.
  void AfterReply() {
    const pid_t holder = TurnHolder(slave_);
    if (holder == 0) {
      ADD_FAILURE() << "no process holds the terminal's turn 300 ms after the reply";
      return;
    }
    script_.afterReply(holder);
  }

  // A terminal's answer on its way arrives whether or not the program is
  // still there to read it: what the run didn't read is left for the next
  // program.
  void DeliverAnswersOnTheirWay() {
    if (replyDue_) {
      std::this_thread::sleep_until(replyAt_);
      replyDue_ = false;
      TypeReply();
    }
    if (secondPieceDue_) {
      std::this_thread::sleep_until(secondPieceAt_);
      secondPieceDue_ = false;
      Type("R");
    }
  }

  // The settings when the first byte of the run arrives: raw mode is set,
  // where it is, before the run writes anything.
  void NoteFirstOutput(TerminalRun& run) {
    if (firstOutputNoted_ || run.received.empty()) return;
    firstOutputNoted_ = true;
    struct termios now;
    tcgetattr(slave_, &now);
    run.settingsKeptAtFirstOutput = SameAttributes(before_, now);
  }

  void Reply() {
    if (!script_.answers) return;
    if ((!script_.keysAfterReply.empty() || script_.afterReply) && !repliedOnce_) {
      keysAfterReplyDue_ = true;
      keysAfterReplyAt_ = Clock::now() + kKeysAfterReplyDelay;
    }
    repliedOnce_ = true;
    if (script_.replyDelayMilliseconds == 0) {
      TypeReply();
      return;
    }
    replyDue_ = true;
    replyAt_ = Clock::now() + std::chrono::milliseconds(script_.replyDelayMilliseconds);
  }

  void TypeReply() {
    const std::string reply =
        "\x1b[" + std::to_string(script_.replyRow) + ";" + std::to_string(script_.replyColumn) + "R";
    if (!script_.replyInTwoPieces) {
      Type(reply);
      return;
    }
    Type(reply.substr(0, reply.size() - 1));
    secondPieceDue_ = true;
    secondPieceAt_ = Clock::now() + kSecondPieceDelay;
  }

  void TakeReport(TerminalRun& run) {
    JobReport message;
    if (read(report_, &message, sizeof message) != sizeof message) {
      ended_ = true;
      return;
    }
    switch (message.event) {
      case JobEvent::kStarted:
        program_ = message.value;
        SendDueSignal();
        break;
      case JobEvent::kEnded:
        status_ = message.value;
        ended_ = true;
        break;
      case JobEvent::kStopped:
        Stopped(run);
        break;
      case JobEvent::kContinuedInForeground:
        // Only now are the shell's settings back: the job sets its own
        // over them.
        ScheduleFifo();
        ReplyAfterContinue();
        break;
      case JobEvent::kContinuedInBackground:
        // What the leader set is what the terminal must keep from now on.
        tcgetattr(slave_, &shellSettings_);
        shellSettingsSet_ = true;
        if (script_.afterStop == AfterStop::kBackgroundThenForeground) {
          foregroundDue_ = true;
          foregroundAt_ = Clock::now() + kJobStepDelay;
        } else {
          ScheduleFifo();
        }
        break;
    }
  }

  void Stopped(TerminalRun& run) {
    run.stopped = true;
    struct termios now;
    tcgetattr(slave_, &now);
    run.restoredWhileStopped = SameAttributes(before_, now);
    if (script_.afterStop == AfterStop::kForegroundLater) {
      foregroundDue_ = true;
      foregroundAt_ = Clock::now() + kLongStop;
      return;
    }
    if (script_.afterStop != AfterStop::kForeground) {
      replyAfterContinue_ = false;  // a run in the background doesn't wait for one
      // All the program wrote before its stop is there to read now; what
      // comes after is from after the continue.
      run.received += ReadAvailable(master_);
      continuedAt_ = run.received.size();
      Continuing();
      Command(script_.afterStop == AfterStop::kTerminate ? JobCommand::kTerminate : JobCommand::kBackground);
      return;
    }
    Continuing();
    Command(JobCommand::kForeground);
  }

  void ScheduleFifo() {
    if (script_.fifoToRead.empty()) return;
    fifoDue_ = true;
    fifoAt_ = Clock::now() + kJobStepDelay;
  }

  void AwaitRawMode() {
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    struct termios now;
    while (tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) != 0 && Clock::now() < deadline) {
      usleep(1000);
    }
  }

  void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
  void Command(JobCommand command) { (void)!write(control_, &command, 1); }

  const TerminalScript& script_;
  int master_, slave_, other_, report_, control_;
  int fifo_ = -1;
  struct termios before_;
  struct termios shellSettings_;
  bool shellSettingsSet_ = false;
  size_t scanned_ = 0;  // queries before this offset of what arrived are answered
  size_t continuedAt_ = std::string::npos;
  pid_t program_ = -1;
  pid_t stoppedHolder_ = 0;  // the turn's holder the test stopped at the query
  size_t stoppedAt_ = 0;     // what arrived from here on is from after the stop
  int status_ = 0;
  bool ended_ = false;
  bool replyAfterContinue_ = false;
  bool signalDue_ = false;
  bool repliedOnce_ = false;
  bool continued_ = false;
  bool keysAfterReplyDue_ = false;
  Clock::time_point keysAfterReplyAt_;
  bool firstOutputNoted_ = false;
  bool replyDue_ = false;
  Clock::time_point replyAt_;
  bool secondPieceDue_ = false;
  Clock::time_point secondPieceAt_;
  bool foregroundDue_ = false;
  Clock::time_point foregroundAt_;
  bool fifoDue_ = false;
  Clock::time_point fifoAt_;
};

}  // namespace

AtQuery AtQuery::TypeKeys(const std::string& keys) {
  AtQuery typed;
  typed.action = kTypeKeys;
  typed.keys = keys;
  return typed;
}

AtQuery AtQuery::SendSignal(int signal) {
  AtQuery sent;
  sent.action = kSendSignal;
  sent.signal = signal;
  return sent;
}

AtQuery AtQuery::TypeKeysBeforeAnswer(const std::string& keys) {
  AtQuery typed = TypeKeys(keys);
  typed.action = kTypeKeysBeforeAnswer;
  return typed;
}

AtQuery AtQuery::SendSignalBeforeAnswer(int signal) {
  AtQuery sent = SendSignal(signal);
  sent.action = kSendSignalBeforeAnswer;
  return sent;
}

AtQuery AtQuery::StopTurnHolderUntilShown(const std::string& shown) {
  AtQuery stopped;
  stopped.action = kStopTurnHolder;
  stopped.continueOnceShown = shown;
  return stopped;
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
  const PseudoTerminal terminal = OpenPseudoTerminal();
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
    AwaitEcho(terminal.master, std::chrono::milliseconds(500));
  }
  int report[2] = {-1, -1}, control[2] = {-1, -1};
  if (script.session == TerminalSession::kForegroundJob && (pipe(report) != 0 || pipe(control) != 0)) {
    std::abort();
  }
  TerminalPlayer player(script, terminal.master, slave, other.master, report[0], control[1]);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) StartOnTerminal(command, setup, script, terminal.path, other.path, report[1], control[0]);
  if (report[1] >= 0) close(report[1]);
  if (control[0] >= 0) close(control[0]);
  TerminalRun run;
  player.Follow(child, run);
  run.milliseconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
  for (int descriptor : {slave, terminal.master, other.master, report[0], control[1]}) {
    if (descriptor >= 0) close(descriptor);
  }
  return run;
}
