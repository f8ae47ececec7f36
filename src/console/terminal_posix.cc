// The terminal's system calls (terminal_calls.h), and the choice of the
// tables of what differs between the systems (terminal_systems.h). The same
// source builds on Linux and FreeBSD.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "base/platform.h"
#include "console/terminal_calls.h"

namespace {

constexpr size_t kTerminalNameCapacity = 128;

// musl's tcgetattr fills in only the control characters the kernel has
// (19 on Linux) and leaves the rest of c_cc as it was: zeroed first, two
// reads of the same settings compare equal.
int GetSettings(int descriptor, struct termios* settings) {
  memset(settings, 0, sizeof *settings);
  while (tcgetattr(descriptor, settings) != 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

int SetSettings(int descriptor, const struct termios* settings) {
  while (tcsetattr(descriptor, TCSANOW, settings) != 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

// Both systems answer ENOTTY for a terminal that is not the caller's
// controlling terminal (Linux: tty_jobctrl.c, tiocgpgrp; FreeBSD: tty.c,
// tty_generic_ioctl, TIOCGPGRP).
int ForegroundGroup(int descriptor) {
  pid_t group;
  while ((group = tcgetpgrp(descriptor)) < 0) {
    if (errno != EINTR) return -errno;
  }
  return static_cast<int>(group);
}

int OwnGroup() { return static_cast<int>(getpgrp()); }

int SetAction(int signal, const struct sigaction* action, struct sigaction* previous) {
  return sigaction(signal, action, previous) == 0 ? 0 : -errno;
}

void SetMask(int how, const sigset_t* signals, sigset_t* previous) { sigprocmask(how, signals, previous); }

bool IsPending(int signal) {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

void SignalSelf(int signal) { kill(getpid(), signal); }

// The answer's timer, made once and kept to the end of the run: a process's
// timers end with it. It is the kernel's own, made and set through the
// system calls with the C library's struct sigevent and struct itimerspec,
// and named by the kernel's int. The C libraries' timer_create is more than
// that call: musl's brings its thread machinery in (for SIGEV_THREAD), some
// 7 KB in a static program, and FreeBSD's, in librt, allocates a record for
// each timer (lib/librt/timer.c) and links the thread library in for
// SIGEV_THREAD (lib/librt/sigev_thread.c). Linux:
// kernel/time/posix-timers.c, timer_create and timer_settime. FreeBSD:
// ktimer_create and ktimer_settime (sys/kern/syscalls.master,
// sys/kern/kern_time.c), with the arguments of timer_create(2) and
// timer_settime(2), an int for the timer; syscall(2).
#ifdef __linux__
constexpr long kMakeTimerCall = SYS_timer_create;
constexpr long kArmTimerCall = SYS_timer_settime;
static_assert(sizeof(time_t) == sizeof(long), "timer_settime's record of 64-bit times");
#else
constexpr int kMakeTimerCall = SYS_ktimer_create;
constexpr int kArmTimerCall = SYS_ktimer_settime;
#endif
using AnswerTimerId = int;

int MakeTimer(struct sigevent* event, AnswerTimerId* timer) {
  return static_cast<int>(syscall(kMakeTimerCall, CLOCK_MONOTONIC, event, timer));
}

int ArmTimer(AnswerTimerId timer, const struct itimerspec* time) {
  return static_cast<int>(syscall(kArmTimerCall, timer, TIMER_ABSTIME, time, nullptr));
}

AnswerTimerId AnswerTimer;
bool AnswerTimerMade = false;

struct timespec TimeOf(int64_t milliseconds) {
  struct timespec time;
  time.tv_sec = static_cast<time_t>(milliseconds / 1000);
  time.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  return time;
}

int SetTimer(int64_t at, int interval) {
  if (!AnswerTimerMade) {
    struct sigevent event;
    memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_int = kAnswerTimerValue;
    if (MakeTimer(&event, &AnswerTimer) != 0) return -errno;
    AnswerTimerMade = true;
  }
  struct itimerspec time;
  memset(&time, 0, sizeof time);
  if (at > 0) {
    time.it_value = TimeOf(at);
    time.it_interval = TimeOf(interval);
  }
  return ArmTimer(AnswerTimer, &time) == 0 ? 0 : -errno;
}

long ReadOnce(int descriptor, void* bytes, size_t count) {
  const ssize_t got = read(descriptor, bytes, count);
  return got >= 0 ? static_cast<long>(got) : -errno;
}

int OpenByName(int descriptor) {
  char name[kTerminalNameCapacity];
  const int error = ttyname_r(descriptor, name, sizeof name);
  if (error != 0) return -error;
  return SysOpenForReading(name);
}

// At the limit on open files F_DUPFD fails (EINVAL on both systems;
// FreeBSD's fcntl(2) says so too).
bool RoomBeside(int descriptor) {
  const int probe = fcntl(descriptor, F_DUPFD, descriptor + 1);
  if (probe < 0) return false;
  close(probe);
  return true;
}

void Close(int descriptor) { close(descriptor); }

bool WindowSize(int descriptor, int* columns, int* rows) {
  struct winsize size;
  while (ioctl(descriptor, TIOCGWINSZ, &size) != 0) {
    if (errno != EINTR) return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool OpenForReadingToo(int descriptor) {
  int flags;
  while ((flags = fcntl(descriptor, F_GETFL)) < 0) {
    if (errno != EINTR) return false;
  }
  return (flags & O_ACCMODE) != O_WRONLY;
}

}  // namespace

const TerminalCalls kSystemTerminalCalls = {
    GetSettings,
    SetSettings,
    ForegroundGroup,
    OwnGroup,
    SetAction,
    SetMask,
    IsPending,
    SignalSelf,
    SetTimer,
    SysMonotonicMilliseconds,
    SysWrite,
    SysWaitReadable,
    ReadOnce,
    OpenByName,
    RoomBeside,
    Close,
    SysTryLockForWriting,
    SysSleep,
    SysAskTerminal,
    WindowSize,
    SysSameTerminal,
    OpenForReadingToo,
    SysInputWaiting,
};

TerminalCalls Terminal = kSystemTerminalCalls;

// The tables of terminal_systems.h this build runs with, each held against
// the same table written in the system's own names from its headers: a
// number of the project's that differs from the system's stops the build.
#ifdef __FreeBSD__
const RawModeFlags kSystemRawModeFlags = kFreeBsdRawModeFlags;
const SystemSignals kSystemSignals = kFreeBsdSignals;

static_assert(kFreeBsdRawModeFlags ==
              RawModeFlags{
                  IMAXBEL | IXOFF | INPCK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IGNPAR,
                  IGNBRK,
                  OPOST,
                  ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | NOFLSH | TOSTOP | PENDIN,
                  CSIZE | PARENB,
                  CS8 | CREAD,
                  ISIG,
                  VMIN,
                  VTIME,
              });
static_assert(kFreeBsdSignals ==
              SystemSignals{
                  _SIG_MAXSIG,
                  {SIGURG, SIGSTOP, SIGTSTP, SIGCONT, SIGCHLD, SIGTTIN, SIGTTOU, SIGIO, SIGWINCH, SIGINFO},
                  {SIGKILL, SIGPIPE, SIGXFSZ},
                  {SIGTHR},
              });
#else
const RawModeFlags kSystemRawModeFlags = kLinuxRawModeFlags;
const SystemSignals kSystemSignals = kLinuxSignals;

static_assert(kLinuxRawModeFlags == RawModeFlags{
                                        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON,
                                        0,
                                        OPOST,
                                        ECHO | ECHONL | ICANON | ISIG | IEXTEN,
                                        CSIZE | PARENB,
                                        CS8,
                                        ISIG,
                                        VMIN,
                                        VTIME,
                                    });
static_assert(kLinuxSignals == SystemSignals{
                                   _NSIG - 1,
                                   {SIGCHLD, SIGCONT, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH},
                                   {SIGKILL, SIGPIPE, SIGXFSZ},
                                   {32, 33},
                               });
#endif
