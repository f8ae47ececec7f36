#include "program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zone_fixture.h"
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// NOTICE_PROGRAM_DIR runs the same tests on other builds of the programs
// (the static release build in CI); unset, the ones built beside the tests.
std::string ProgramPath(const std::string& program) {
  const char* directory = std::getenv("NOTICE_PROGRAM_DIR");
  return std::string(directory != nullptr && directory[0] != '\0' ? directory : PROGRAM_DIR) + "/" + program;
}

namespace {

[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  execve(path.c_str(), argv.data(), envp.data());
  _exit(127);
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

[[noreturn]] void ExecInChild(const std::string& path, const std::vector<std::string>& arguments,
                              const RunSetup& setup, int output, int errors) {
  if (!setup.readOnlyDirectory.empty() && !MountReadOnly(setup.readOnlyDirectory)) _exit(kNoReadOnlyMount);
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(120);
  if (setup.asUnprivilegedUser) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(121);
  }
  if (setup.fileSizeLimit >= 0) {
    const struct rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                                 static_cast<rlim_t>(setup.fileSizeLimit)};
    signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  if (!setup.outputFile.empty()) {
    output = open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (setup.outputReaderGone) {
    int gone[2];
    if (pipe(gone) != 0) _exit(125);
    close(gone[0]);
    output = gone[1];
    signal(SIGPIPE, SIG_DFL);
  }
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, 0);
  dup2(output, 1);
  dup2(errors, 2);
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  if (setup.closeStandardDescriptors) {
    close(0);
    close(1);
    close(2);
  }
  Exec(path, arguments, setup.environment);
}

// Reads both pipes to their end, whichever has data first.
void Collect(int output, int errors, ProgramRun& run) {
  struct pollfd pipes[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* into[2] = {&run.output, &run.errors};
  int open = 2;
  while (open > 0) {
    if (poll(pipes, 2, 10000) <= 0) break;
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

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const RunSetup& setup) {
  // The unprivileged user may not reach the build tree (a checkout under a
  // private directory): it runs a copy in a directory of its own.
  std::string path = ProgramPath(program);
  std::string copyDirectory;
  if (setup.asUnprivilegedUser) {
    copyDirectory = MakeTempDirectory();
    chmod(copyDirectory.c_str(), 0755);
    std::filesystem::copy_file(path, copyDirectory + "/" + program);
    path = copyDirectory + "/" + program;
  }
  int output[2], errors[2];
  if (pipe(output) != 0 || pipe(errors) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) ExecInChild(path, arguments, setup, output[1], errors[1]);
  close(output[1]);
  close(errors[1]);
  ProgramRun run;
  Collect(output[0], errors[0], run);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (!copyDirectory.empty()) RemoveTree(copyDirectory);
  return run;
}

namespace {

[[noreturn]] void ExecOnTerminal(const std::string& path, const std::vector<std::string>& arguments,
                                 const RunSetup& setup, const char* terminal, bool inputFromDevNull) {
  setsid();
  const int slave = open(terminal, O_RDWR);  // becomes the controlling terminal
  if (slave < 0) _exit(123);
  const int input = inputFromDevNull ? open("/dev/null", O_RDONLY) : slave;
  dup2(input, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(120);
  Exec(path, arguments, setup.environment);
}

bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                          const RunSetup& setup, const TerminalScript& script) {
  TerminalRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);  // kept to read the settings
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(script.columns);
  size.ws_row = static_cast<unsigned short>(script.rows);
  ioctl(slave, TIOCSWINSZ, &size);
  struct termios before, after;
  tcgetattr(slave, &before);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0)
    ExecOnTerminal(ProgramPath(program), arguments, setup, terminal.c_str(), script.inputFromDevNull);
  int status = 0;
  bool exited = false;
  for (;;) {
    struct pollfd terminalSide = {master, POLLIN, 0};
    const int ready = poll(&terminalSide, 1, exited ? 0 : 20);
    if (ready > 0 && (terminalSide.revents & POLLIN) != 0) {
      char chunk[4096];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got > 0) run.received.append(chunk, static_cast<size_t>(got));
      if (!run.queried && run.received.find("[6n") != std::string::npos) {
        run.queried = true;
        if (script.answers) {
          const std::string reply =
              "[" + std::to_string(script.replyRow) + ";" + std::to_string(script.replyColumn) + "R";
          (void)!write(master, reply.data(), reply.size());
        }
      }
      continue;
    }
    if (exited) break;
    if (waitpid(child, &status, WNOHANG) == child) exited = true;
  }
  run.milliseconds = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  tcgetattr(slave, &after);
  run.settingsRestored = SameSettings(before, after);
  close(slave);
  close(master);
  return run;
}
