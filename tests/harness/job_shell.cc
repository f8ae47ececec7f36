#include "harness/job_shell.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Settings of the leader's own while its job runs behind it, as a line
// editor sets them over the shell's settings: no echo, no line editing, no
// CR translation.
void SetLineEditorSettings(int terminal, struct termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &settings);
}

// True once every process of process group `group` has stopped, as /proc
// shows them: a job's stop is whole only then.
bool EveryProcessStopped(pid_t group) {
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return true;
  bool stopped = true;
  while (const struct dirent* entry = readdir(processes)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream fields(line.substr(nameEnd + 2));
    char state = '?';
    pid_t parent = 0, processGroup = 0;
    fields >> state >> parent >> processGroup;
    if (processGroup == group && state != 'T' && state != 't' && state != 'Z') stopped = false;
  }
  closedir(processes);
  return stopped;
}

void AwaitWholeStop(pid_t group) {
  for (int waited = 0; waited < 2000 && !EveryProcessStopped(group); ++waited) usleep(1000);
}

void Report(int report, JobEvent event, int value) {
  const JobReport message = {event, value};
  (void)!write(report, &message, sizeof message);
}

// Starts the job in a process group of its own, which has the terminal
// before the command begins.
pid_t StartJob(const std::vector<std::string>& command, const RunSetup& setup, int input, int output,
               int terminal) {
  int go[2];
  if (pipe(go) != 0) _exit(119);
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    char start;
    if (read(go[0], &start, 1) != 1) _exit(119);
    ExecCommand(command, setup, input, output, terminal);
  }
  setpgid(job, job);
  tcsetpgrp(terminal, job);
  (void)!write(go[1], "g", 1);
  return job;
}

// The first command after a stop finds the terminal in the shell's own
// settings again: a job-control shell puts them back when its job stops,
// whatever the job left (a job stopped by SIGSTOP leaves raw mode).
void Obey(JobCommand command, pid_t job, int terminal, int report, const struct termios& shell,
          bool afterStop) {
  if (afterStop) tcsetattr(terminal, TCSANOW, &shell);
  switch (command) {
    case JobCommand::kForeground:
      tcsetpgrp(terminal, job);
      kill(-job, SIGCONT);
      Report(report, JobEvent::kContinuedInForeground, 0);
      break;
    case JobCommand::kBackground:
      SetLineEditorSettings(terminal, shell);
      kill(-job, SIGCONT);
      Report(report, JobEvent::kContinuedInBackground, 0);
      break;
    case JobCommand::kTerminate:
      SetLineEditorSettings(terminal, shell);
      kill(-job, SIGTERM);
      kill(-job, SIGCONT);
      Report(report, JobEvent::kContinuedInBackground, 0);
      break;
  }
}

}  // namespace

void LeadForegroundJob(const std::vector<std::string>& command, const RunSetup& setup, int input, int output,
                       int terminal, int report, int control) {
  signal(SIGTTOU, SIG_IGN);  // to take the terminal back from behind the job
  struct termios shell;
  tcgetattr(terminal, &shell);
  const pid_t job = StartJob(command, setup, input, output, terminal);
  Report(report, JobEvent::kStarted, job);
  bool stopped = false;
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(job, &status, WUNTRACED | WNOHANG);
    if (changed == job && WIFSTOPPED(status)) {
      AwaitWholeStop(job);
      tcsetpgrp(terminal, getpgrp());
      stopped = true;
      Report(report, JobEvent::kStopped, status);
    } else if (changed == job) {
      Report(report, JobEvent::kEnded, status);
      _exit(0);
    } else if (changed < 0) {
      _exit(118);
    }
    struct pollfd commands = {control, POLLIN, 0};
    if (poll(&commands, 1, 5) <= 0) continue;
    JobCommand given;
    if (read(control, &given, 1) != 1) _exit(117);
    Obey(given, job, terminal, report, shell, stopped);
    stopped = false;
  }
}
