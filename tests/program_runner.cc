#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "test_util.h"
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// NOTICE_PROGRAM_DIR runs the same tests on other builds of the programs
// (the static release builds in CI); unset, the ones built beside the tests.
std::string ProgramPath(const std::string& program) {
  const char* directory = std::getenv("NOTICE_PROGRAM_DIR");
  return std::string(directory != nullptr && directory[0] != '\0' ? directory : PROGRAM_DIR) + "/" + program;
}

// An ELF program that needs a loader has a PT_INTERP entry (type 3) among
// its program headers.
bool IsStaticProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto field = [&bytes](size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
  };
  if (bytes.size() < 64 || bytes.compare(0, 4,
                                         "\x7f"
                                         "ELF") != 0) {
    return false;
  }
  const uint64_t headers = field(32, 8), entrySize = field(54, 2), count = field(56, 2);
  for (uint64_t i = 0; i < count; ++i) {
    if (field(headers + i * entrySize, 4) == 3) return false;
  }
  return true;
}

namespace {

// The start a login shell gives its commands: default actions, none blocked.
void DefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  DefaultSignals();
  execve(path.c_str(), argv.data(), envp.data());
  _exit(127);
}

void SetLimit(int resource, long bytes) {
  if (bytes < 0) return;
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &limit) != 0) _exit(124);
}

// A private mount namespace keeps the mount to this child. Elsewhere than on
// Linux the tests that need it are skipped.
bool MountReadOnly(const std::string& directory) {
#if defined(__linux__)
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", directory.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0;
#else
  (void)directory;
  return false;
#endif
}

[[noreturn]] void ExecInChild(std::string path, const std::vector<std::string>& arguments,
                              const RunSetup& setup, int output, int errors) {
  if (!setup.readOnlyDirectory.empty() && !MountReadOnly(setup.readOnlyDirectory)) _exit(kNoReadOnlyMount);
  // Standard input is opened first: a chroot has no /dev/null.
  const int input = open(setup.inputFile.empty() ? "/dev/null" : setup.inputFile.c_str(), O_RDONLY);
  if (!setup.rootDirectory.empty()) {
    if (chroot(setup.rootDirectory.c_str()) != 0 || chdir("/") != 0) _exit(kNoChroot);
    path = "/" + std::filesystem::path(path).filename().string();
  } else if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
    _exit(120);
  }
  if (setup.asUnprivilegedUser) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(121);
  }
  SetLimit(RLIMIT_FSIZE, setup.fileSizeLimit);
  SetLimit(RLIMIT_STACK, setup.stackLimit);
  SetLimit(RLIMIT_NOFILE, setup.openFilesLimit);
  if (!setup.outputFile.empty()) {
    output = open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (setup.outputReaderGone) {
    int gone[2];
    if (pipe(gone) != 0) _exit(125);
    close(gone[0]);
    output = gone[1];
  }
  dup2(input, 0);
  dup2(output, 1);
  dup2(errors, 2);
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  for (int descriptor : setup.closedDescriptors) close(descriptor);
  Exec(path, arguments, setup.environment);
}

// The wait status of `child`, killed when it runs past `limitSeconds`.
int AwaitEnd(pid_t child, int limitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end within " << limitSeconds << " s";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    usleep(1000);
  }
  return status;
}

// Reads both pipes to their end, whichever has data first; stops after
// `limitSeconds` without a byte.
void Collect(int output, int errors, int limitSeconds, ProgramRun& run) {
  struct pollfd pipes[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  int open = 2;
  while (open > 0) {
    if (poll(pipes, 2, limitSeconds * 1000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(pipes[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<size_t>(got));
      } else {
        close(pipes[i].fd);
        pipes[i].fd = -1;
        --open;
      }
    }
  }
}

// The copy of the program that a run needs: in a directory the unprivileged
// user can reach, or at the top of the chroot. "" when the original will do.
std::string CopyProgram(const std::string& path, const RunSetup& setup, std::string& copyDirectory) {
  std::string directory = setup.rootDirectory;
  if (directory.empty() && setup.asUnprivilegedUser) {
    copyDirectory = MakeTempDirectory();
    chmod(copyDirectory.c_str(), 0755);
    directory = copyDirectory;
  }
  if (directory.empty()) return path;
  const std::string copy = directory + "/" + std::filesystem::path(path).filename().string();
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup) {
  std::string copyDirectory;
  const std::string path = CopyProgram(ProgramPath(program), setup, copyDirectory);
  int output[2], errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) ExecInChild(path, arguments, setup, output[1], errors[1]);
  close(output[1]);
  close(errors[1]);
  ProgramRun run;
  Collect(output[0], errors[0], setup.timeLimitSeconds, run);
  const int status = AwaitEnd(child, setup.timeLimitSeconds);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (!copyDirectory.empty()) RemoveTree(copyDirectory);
  return run;
}

// ---------------------------------------------------------------------------
// Runs on a pseudo-terminal.

namespace {

constexpr auto kRunLimit = std::chrono::seconds(10);
constexpr auto kSecondPieceDelay = std::chrono::milliseconds(200);
constexpr auto kJobStepDelay = std::chrono::milliseconds(300);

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

// What the session leader reports of a foreground job, one record per write.
struct JobReport {
  char kind;  // 'P' the job's pid, 'S' it stopped, 'B' it went on in the background,
              // 'E' it ended with wait status `value`
  int value;
};

// Commands the test gives the session leader of a stopped job.
constexpr char kContinueInForeground = 'f';
constexpr char kContinueInBackground = 'b';

[[noreturn]] void ExecOnTerminal(const std::vector<std::string>& command, const RunSetup& setup, int input,
                                 int output, int terminal) {
  dup2(input, 0);
  dup2(output, 1);
  dup2(terminal, 2);
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(120);
  SetLimit(RLIMIT_CORE, 0);  // SIGQUIT and the crash signals leave no core file
  Exec(command[0], std::vector<std::string>(command.begin() + 1, command.end()), setup.environment);
}

// Settings of the leader's own while its job runs behind it, as a line
// editor sets them: no echo, no line editing, no CR translation.
void SetShellSettings(int terminal) {
  struct termios settings;
  tcgetattr(terminal, &settings);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &settings);
}

void Report(int report, char kind, int value) {
  const JobReport message = {kind, value};
  (void)!write(report, &message, sizeof message);
}

// The session leader of a foreground job, as a job-control shell is: it
// starts the program in a process group of its own, gives that group the
// terminal, takes the terminal back when the job stops, continues it in
// the foreground or the background as the test commands through `control`,
// and reports on the job to the test through `report`.
[[noreturn]] void LeadForegroundJob(const std::vector<std::string>& command, const RunSetup& setup, int input,
                                    int output, int terminal, int report, int control) {
  signal(SIGTTOU, SIG_IGN);  // to take the terminal back from behind the job
  int go[2];
  if (pipe(go) != 0) _exit(119);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    char start;
    if (read(go[0], &start, 1) != 1) _exit(119);
    ExecOnTerminal(command, setup, input, output, terminal);
  }
  setpgid(job, job);
  tcsetpgrp(terminal, job);
  (void)!write(go[1], "g", 1);
  Report(report, 'P', job);
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(job, &status, WUNTRACED | WNOHANG);
    if (changed == job && WIFSTOPPED(status)) {
      tcsetpgrp(terminal, getpgrp());
      Report(report, 'S', status);
    } else if (changed == job) {
      Report(report, 'E', status);
      _exit(0);
    } else if (changed < 0) {
      _exit(118);
    }
    struct pollfd commands = {control, POLLIN, 0};
    if (poll(&commands, 1, 5) <= 0) continue;
    char given = 0;
    if (read(control, &given, 1) != 1) _exit(117);
    if (given == kContinueInForeground) {
      tcsetpgrp(terminal, job);
      kill(-job, SIGCONT);
    } else if (given == kContinueInBackground) {
      SetShellSettings(terminal);
      kill(-job, SIGCONT);
      Report(report, 'B', 0);
    }
  }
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
  ExecOnTerminal(command, setup, input, output, terminal);
}

bool SameAttributes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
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

// Everything in the terminal's input queue, complete line or not.
std::string UnreadInput(int slave) {
  struct termios settings;
  tcgetattr(slave, &settings);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &settings);
  std::string bytes;
  char chunk[256];
  for (ssize_t got; (got = read(slave, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<size_t>(got));
  return bytes;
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
    program_ = child;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!ended_) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the program did not end within 10 s";
        if (program_ > 0) kill(program_, SIGKILL);
        kill(child, SIGKILL);
        break;
      }
      Step(child, run);
    }
    run.received += ReadAvailable(master_);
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
      if (!run.queried && run.received.find("\x1b[6n") != std::string::npos) {
        run.queried = true;
        AtQuery();
      }
    }
    if ((ready[1].revents & POLLIN) != 0) run.otherTerminalGot += ReadAvailable(other_);
    if ((ready[2].revents & POLLIN) != 0) TakeReport(run);
    if (fifo_ >= 0) run.fifoGot += ReadAvailable(fifo_);
    const auto now = Clock::now();
    if (secondPieceDue_ && now >= secondPieceAt_) {
      secondPieceDue_ = false;
      Type("R");
    }
    if (foregroundDue_ && now >= foregroundAt_) {
      foregroundDue_ = false;
      Command(kContinueInForeground);
      ScheduleFifo();
    }
    if (fifoDue_ && now >= fifoAt_) {
      fifoDue_ = false;
      fifo_ = open(script_.fifoToRead.c_str(), O_RDONLY | O_NONBLOCK);
    }
    if (report_ < 0 && waitpid(child, &status_, WNOHANG) == child) ended_ = true;
  }

  void AtQuery() {
    if (!script_.keysAtQuery.empty()) {
      Type(script_.keysAtQuery);
    } else if (script_.signalAtQuery != 0 && program_ > 0) {
      kill(program_, script_.signalAtQuery);
    } else {
      Reply();
      return;
    }
    replyAfterContinue_ = true;
  }

  void Reply() {
    if (!script_.answers) return;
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
    switch (message.kind) {
      case 'P':
        program_ = message.value;
        break;
      case 'E':
        status_ = message.value;
        ended_ = true;
        break;
      case 'S':
        Stopped(run);
        break;
      case 'B':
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
      default:
        break;
    }
  }

  void Stopped(TerminalRun& run) {
    run.stopped = true;
    struct termios now;
    tcgetattr(slave_, &now);
    run.restoredWhileStopped = SameAttributes(before_, now);
    if (script_.afterStop != AfterStop::kForeground) {
      replyAfterContinue_ = false;  // a run in the background doesn't wait for one
      // All the program wrote before its stop is there to read now; what
      // comes after is from after the continue.
      run.received += ReadAvailable(master_);
      continuedAt_ = run.received.size();
      Command(kContinueInBackground);
      return;
    }
    Command(kContinueInForeground);
    ScheduleFifo();
    if (replyAfterContinue_) {
      AwaitRawMode();  // typed any earlier, the reply would be echoed
      Reply();
    }
    replyAfterContinue_ = false;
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
  void Command(char command) { (void)!write(control_, &command, 1); }

  const TerminalScript& script_;
  int master_, slave_, other_, report_, control_;
  int fifo_ = -1;
  struct termios before_;
  struct termios shellSettings_;
  bool shellSettingsSet_ = false;
  size_t continuedAt_ = std::string::npos;
  pid_t program_ = -1;
  int status_ = 0;
  bool ended_ = false;
  bool replyAfterContinue_ = false;
  bool secondPieceDue_ = false;
  Clock::time_point secondPieceAt_;
  bool foregroundDue_ = false;
  Clock::time_point foregroundAt_;
  bool fifoDue_ = false;
  Clock::time_point fifoAt_;
};

}  // namespace

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script) {
  std::vector<std::string> command = script.command;
  if (command.empty()) {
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
