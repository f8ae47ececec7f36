/*
 * Runs a program in a child process whose start is set by a RunSetup, and returns its console text
 * with its exit status or signal. The parent forks, reads both pipes to their end and only then
 * waits for the child. The child applies the setup in a fixed order: mounts and chroot come before
 * the drop to the unprivileged user, because they need privileges, then limits and descriptors,
 * and exec last. Setup steps that are checked end the child with a status of their own.
 * ExecCommand is a shorter form of the child's part for callers that have already forked.
 */
#include "harness/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_util.h"
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// NOTICE_PROGRAM_DIR runs the same tests on other builds of the programs
// (the static release builds in CI); unset, the ones built beside the tests.
std::string ProgramPath(const std::string& program) {
  // An empty variable counts as unset.
  const char* directory = std::getenv("NOTICE_PROGRAM_DIR");
  return std::string(directory != nullptr && directory[0] != '\0' ? directory : PROGRAM_DIR) + "/" + program;
}

// An ELF program that needs a loader has a PT_INTERP entry (type 3) among
// its program headers.
bool IsStaticProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads a little-endian number of `size` bytes: 38 00 (hex) gives 0x38, or 56. Bytes past the
  // end of the file count as 0, so a truncated file can't cause a read out of bounds.
  const auto field = [&bytes](size_t at, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
  };
  // 64 bytes is the size of a 64-bit ELF header; a file that can't be read is empty and fails here
  // too. The literal is split because the E would otherwise be taken as another digit of the hex
  // escape.
  if (bytes.size() < 64 || bytes.compare(0, 4,
                                         "\x7f"
                                         "ELF") != 0) {
    return false;
  }
  const uint64_t headers = field(32, 8), entrySize = field(54, 2), count = field(56, 2);
  for (uint64_t i = 0; i < count; ++i) {
    // The type is the first 4 bytes of an entry. With headers at 64 and entries of 56 bytes, the
    // second one is read at 120.
    if (field(headers + i * entrySize, 4) == 3) return false;
  }
  return true;
}

namespace {

// The start a login shell gives its commands: default actions, none blocked
// but `blocked`.
void DefaultSignals(const std::vector<int>& blocked) {
  // Ignored signals and the blocked mask survive exec, so without this the program would inherit
  // them from the test process. The call fails for SIGKILL and SIGSTOP, which changes nothing.
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  for (const int signal : blocked) sigaddset(&mask, signal);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The arrays point into the callers' strings, which must live until execve has copied them. execve
// returns only on failure, and 127 is the status a shell gives for a command it can't find.
[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::vector<int>& blocked) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  DefaultSignals(blocked);
  execve(path.c_str(), argv.data(), envp.data());
  _exit(127);
}

// A negative value leaves the inherited limit alone, while 0 is a real limit. Soft and hard limit
// are set alike, so an unprivileged program can't raise it again.
void SetLimit(int resource, long bytes) {
  if (bytes < 0) return;
  const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &limit) != 0) _exit(124);
}

// A private mount namespace keeps a mount to this child. Elsewhere than on
// Linux the tests that need one are skipped.
bool PrivateMounts() {
#if defined(__linux__)
  // A new namespace may still share mount events with the old one; making the whole tree private
  // stops the child's mounts from showing up outside.
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
#else
  return false;
#endif
}

bool MountReadOnly(const std::string& directory) {
#if defined(__linux__)
  // The new tmpfs is empty, so it also hides what the directory held.
  return PrivateMounts() && mount("tmpfs", directory.c_str(), "tmpfs", MS_RDONLY, nullptr) == 0;
#else
  (void)directory;
  return false;
#endif
}

bool MountOverTimezoneFile(const std::string& file) {
#if defined(__linux__)
  return PrivateMounts() && mount(file.c_str(), "/etc/timezone", nullptr, MS_BIND, nullptr) == 0;
#else
  (void)file;
  return false;
#endif
}

// `path` is a copy because a chroot changes it. The caller's `output` may likewise be replaced by
// a file or a pipe without a reader.
[[noreturn]] void ExecInChild(std::string path, const std::vector<std::string>& arguments,
                              const RunSetup& setup, int output, int errors) {
  if (!setup.readOnlyDirectory.empty() && !MountReadOnly(setup.readOnlyDirectory)) _exit(kNoReadOnlyMount);
  if (!setup.timezoneFile.empty() && !MountOverTimezoneFile(setup.timezoneFile)) _exit(kNoTimezoneMount);
  // Standard input is opened first: a chroot has no /dev/null.
  const int input = open(setup.inputFile.empty() ? "/dev/null" : setup.inputFile.c_str(), O_RDONLY);
  if (!setup.rootDirectory.empty()) {
    // Without chdir the working directory would stay outside the new root. CopyProgram has put the
    // program at the top of it, so only the file name remains: /a/b/VORLANT.LNX becomes
    // /VORLANT.LNX.
    if (chroot(setup.rootDirectory.c_str()) != 0 || chdir("/") != 0) _exit(kNoChroot);
    path = "/" + std::filesystem::path(path).filename().string();
  } else if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
    _exit(120);
  }
  if (setup.asUnprivilegedUser) {
    // The user id goes last, since after setuid the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(121);
  }
  SetLimit(RLIMIT_FSIZE, setup.fileSizeLimit);
  SetLimit(RLIMIT_STACK, setup.stackLimit);
  SetLimit(RLIMIT_NOFILE, setup.openFilesLimit);
  if (!setup.outputFile.empty()) {
    // Opened after the changes of directory, root and user, so the path and the permissions are
    // judged as the program would see them.
    output = open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (setup.outputReaderGone) {
    int gone[2];
    if (pipe(gone) != 0) _exit(125);
    // This pipe is made after the fork, so closing its read end here leaves no reader anywhere.
    close(gone[0]);
    output = gone[1];
  }
  dup2(input, 0);
  dup2(output, 1);
  dup2(errors, 2);
  // Drops the pipe ends and whatever else was inherited in this range, so the program starts with
  // 0, 1 and 2. closedDescriptors comes after dup2 so that it can take away even those.
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  for (int descriptor : setup.closedDescriptors) close(descriptor);
  if (setup.wrapper.empty()) Exec(path, arguments, setup.environment, setup.blockedSignals);
  // A wrapper {"/w", "-a"} runs as /w -a path arguments. execve doesn't search PATH, so its first
  // element must be a path.
  std::vector<std::string> wrapped(setup.wrapper.begin() + 1, setup.wrapper.end());
  wrapped.push_back(path);
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  Exec(setup.wrapper[0], wrapped, setup.environment, setup.blockedSignals);
}

// The wait status of `child`, killed when it runs past `limitSeconds`.
int AwaitEnd(pid_t child, int limitSeconds) {
  // A killed child yields the wait status of SIGKILL, which RunProgram reports as its signal.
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
    // The limit starts again with each poll, so a program that keeps writing may run longer than
    // `limitSeconds` in all.
    if (poll(pipes, 2, limitSeconds * 1000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(pipes[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<size_t>(got));
      } else {
        close(pipes[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop while the
        // other is still open.
        pipes[i].fd = -1;
        --open;
      }
    }
  }
}

// The copy of the program that a run needs: in a directory the unprivileged
// user can reach, or at the top of the chroot. "" when the original will do.
std::string CopyProgram(const std::string& path, const RunSetup& setup, std::string& copyDirectory) {
  // A chroot takes precedence: its copy stays in the caller's directory. copyDirectory is filled
  // only when a temporary directory is made here, and RunProgram then removes it.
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
  // While the parent held a write end, Collect would not see the end of the output.
  close(output[1]);
  close(errors[1]);
  ProgramRun run;
  // Reading comes before waiting: a program that fills a pipe blocks until someone reads, and
  // would not end.
  Collect(output[0], errors[0], setup.timeLimitSeconds, run);
  const int status = AwaitEnd(child, setup.timeLimitSeconds);
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (!copyDirectory.empty()) RemoveTree(copyDirectory);
  return run;
}

// Call it in a forked child, with a non-empty command: it replaces the process or exits. Of the
// setup it applies the directory, user, open files limit, environment and blocked signals. A
// relative command[0] is resolved after the change of directory.
void ExecCommand(const std::vector<std::string>& command, const RunSetup& setup, int input, int output,
                 int errors) {
  dup2(input, 0);
  dup2(output, 1);
  dup2(errors, 2);
  for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
  if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(120);
  if (setup.asUnprivilegedUser) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(121);
  }
  SetLimit(RLIMIT_CORE, 0);  // SIGQUIT and the crash signals leave no core file
  SetLimit(RLIMIT_NOFILE, setup.openFilesLimit);
  Exec(command[0], std::vector<std::string>(command.begin() + 1, command.end()), setup.environment,
       setup.blockedSignals);
}
