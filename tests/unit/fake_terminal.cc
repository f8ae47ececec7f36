#include "fake_terminal.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

namespace {

constexpr int kOwnGroup = 100;
constexpr int kShellGroup = 200;
constexpr int kOwnDescriptor = FakeTerminal::kNamedDescriptor;

FakeTerminal* Current = nullptr;

bool IsStop(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU || signal == SIGSTOP;
}

bool IgnoredByDefault(int signal) {
  return signal == SIGCONT || signal == SIGCHLD || signal == SIGURG || signal == SIGWINCH;
}

void Deliver();
void BeforeCall(const char* name);

void End(int signal) {
  FakeTerminal& f = *Current;
  f.endedBy = signal;
  f.settingsAtEnd = f.settings;
  f.endedAt = f.clock;
}

// A stop: what happens meanwhile (whileStopped, the test's hook at the
// point "stopped"), then the continue, given by the shell in the
// foreground unless one came meanwhile. A stop that comes after the shell
// continued the job it was asked for is for good: no continue comes then.
void TakeStop(int signal) {
  FakeTerminal& f = *Current;
  ++f.stops;
  f.stopLog.push_back(FakeTerminal::Stopped{signal, f.clock, f.taken, f.mark, f.askedAt >= 0});
  if (f.continuedEarly && signal != SIGSTOP) {
    f.stoppedForGood = true;
    End(0);
    return;
  }
  f.stopAskedFor = false;
  f.stopped = true;
  f.continuedWhileStopped = false;
  if (f.whileStopped) f.whileStopped();
  BeforeCall("stopped");
  f.stopped = false;
  if (!f.continuedWhileStopped) f.Send(SIGCONT);
  Deliver();
}

void DefaultAction(int signal) {
  if (IgnoredByDefault(signal)) return;
  if (IsStop(signal)) {
    TakeStop(signal);
    return;
  }
  End(signal);
}

void Act(int signal, int code) {
  FakeTerminal& f = *Current;
  const struct sigaction action = f.actions[signal];
  if (action.sa_handler == SIG_IGN) return;
  if (action.sa_handler == SIG_DFL) {
    DefaultAction(signal);
    return;
  }
  f.handlerRuns.push_back(signal);
  if (f.handlerDepth > 0) f.nestedHandlers.push_back(signal);
  const sigset_t saved = f.mask;
  for (int s = 1; s < FakeTerminal::kMostSignals; ++s) {
    if (sigismember(&action.sa_mask, s) == 1) sigaddset(&f.mask, s);
  }
  sigaddset(&f.mask, signal);
  ++f.handlerDepth;
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    siginfo_t info;
    memset(&info, 0, sizeof info);
    info.si_signo = signal;
    info.si_code = code;
    info.si_value.sival_int = f.pendingValue[signal];
    action.sa_sigaction(signal, &info, nullptr);
  } else {
    action.sa_handler(signal);
  }
  --f.handlerDepth;
  f.mask = saved;  // as the return from the handler puts it back
}

// Every pending signal that isn't blocked, lowest first, until none is.
void Deliver() {
  FakeTerminal& f = *Current;
  for (;;) {
    if (f.Gone() || f.stopped) return;  // a stopped process takes no signal till its continue
    int next = 0;
    for (int s = 1; s < FakeTerminal::kMostSignals && next == 0; ++s) {
      if (sigismember(&f.pending, s) == 1 && sigismember(&f.mask, s) != 1) next = s;
    }
    if (next == 0) return;
    sigdelset(&f.pending, next);
    Act(next, f.pendingCode[next]);
  }
}

bool ByteArrived() {
  // Only the next byte is looked at, so the input must be in order of arrival: a late byte holds
  // back earlier ones listed after it.
  const FakeTerminal& f = *Current;
  return f.taken < f.input.size() && f.input[f.taken].first <= f.clock;
}

// Moves the clock to `moment`, running the events on the way; true when a
// signal handler ran meanwhile (a wait would end with EINTR).
bool AdvanceTo(int64_t moment) {
  FakeTerminal& f = *Current;
  const size_t runs = f.handlerRuns.size();
  while (!f.events.empty() && f.events.begin()->first <= moment) {
    const auto event = f.events.begin();
    // An event whose moment has passed runs at the present clock: at 1000, events for 990 and 1020
    // run at 1000 and 1020.
    f.clock = std::max(f.clock, event->first);
    // Copied and erased before it runs, as the event may itself add events or advance the clock,
    // and must not run twice.
    const auto happen = event->second;
    f.events.erase(event);
    happen();
  }
  f.clock = std::max(f.clock, moment);
  return f.handlerRuns.size() != runs;
}

// The next moment something happens after now, up to `limit`.
int64_t NextMoment(int64_t limit) {
  const FakeTerminal& f = *Current;
  int64_t next = limit;
  if (f.taken < f.input.size()) next = std::min(next, f.input[f.taken].first);
  if (!f.events.empty()) next = std::min(next, f.events.begin()->first);
  return std::max(next, f.clock);
}

int PopFailure(std::vector<int>& failures) {
  const int failure = failures.front();
  failures.erase(failures.begin());
  return failure;
}

int GetSettings(int /*descriptor*/, struct termios* settings) {
  FakeTerminal& f = *Current;
  if (f.Gone()) return -EIO;
  if (f.getFailures > 0) {
    --f.getFailures;
    return -f.failureError;
  }
  *settings = f.settings;
  return 0;
}

int SetSettings(int /*descriptor*/, const struct termios* settings) {
  FakeTerminal& f = *Current;
  if (f.Gone()) return -EIO;
  if (f.setFailures > 0) {
    --f.setFailures;
    return -f.failureError;
  }
  f.settings = *settings;
  ++f.settingsWrites;
  if (f.onSettingsWritten) f.onSettingsWritten();
  return 0;
}

int ForegroundGroup(int /*descriptor*/) {
  const FakeTerminal& f = *Current;
  if (!f.controlling) return -ENOTTY;
  return f.inForeground ? kOwnGroup : kShellGroup;
}

int OwnGroup() { return kOwnGroup; }

int SetAction(int signal, const struct sigaction* action, struct sigaction* previous) {
  FakeTerminal& f = *Current;
  if (signal < 1 || signal >= FakeTerminal::kMostSignals) return -EINVAL;
  if (action != nullptr && (signal == SIGKILL || signal == SIGSTOP)) return -EINVAL;
  if (previous != nullptr) *previous = f.actions[signal];
  if (action != nullptr) f.actions[signal] = *action;
  return 0;
}

void SetMask(int how, const sigset_t* signals, sigset_t* previous) {
  FakeTerminal& f = *Current;
  if (previous != nullptr) *previous = f.mask;
  if (signals == nullptr) return;
  for (int s = 1; s < FakeTerminal::kMostSignals; ++s) {
    const bool in = sigismember(signals, s) == 1;
    if ((how == SIG_BLOCK && in) || (how == SIG_SETMASK && in)) sigaddset(&f.mask, s);
    if ((how == SIG_UNBLOCK && in) || (how == SIG_SETMASK && !in)) sigdelset(&f.mask, s);
  }
  sigdelset(&f.mask, SIGKILL);
  sigdelset(&f.mask, SIGSTOP);
  // Pending signals that this call unblocked act here, before it returns to its caller.
  Deliver();
}

bool IsPending(int signal) { return sigismember(&Current->pending, signal) == 1; }

void SignalSelf(int signal) { Current->Send(signal); }

// The answer's timer: its first tick, 0 when stopped, and its interval.
int64_t TimerAt = 0;
int TimerInterval = 0;

int SetTimer(int64_t at, int interval) {
  TimerAt = at;
  TimerInterval = interval;
  return 0;
}

int64_t Now() { return Current->clock; }

long Write(int /*descriptor*/, const void* bytes, size_t count) {
  FakeTerminal& f = *Current;
  if (f.questionFails || f.Gone()) return -EIO;
  if (f.askedAt < 0) f.askedAt = f.clock;
  f.asked.append(static_cast<const char*>(bytes), count);
  return static_cast<long>(count);
}

void BeforeCall(const char* name);

int WaitReadable(int /*descriptor*/, int milliseconds) {
  FakeTerminal& f = *Current;
  if (f.Gone()) return -EIO;  // a process that ended reads nothing more
  if (!f.waitFailures.empty()) return PopFailure(f.waitFailures);
  const int64_t end = f.clock + milliseconds;
  // A moment inside every wait that lasts, for the hook: the point
  // "waiting", 100 ms into it (or at its end, when it is shorter).
  const int64_t inside = milliseconds > 0 ? std::min(end, f.clock + 100) : -1;
  for (;;) {
    if (AdvanceTo(f.clock)) return -EINTR;
    if (ByteArrived()) return 1;
    if (f.clock >= end) return 0;
    const int64_t next = NextMoment(end);
    if (inside >= 0 && next >= inside && f.clock < inside) {
      if (AdvanceTo(inside)) return -EINTR;
      const size_t runs = f.handlerRuns.size();
      BeforeCall("waiting");
      if (f.handlerRuns.size() != runs) return -EINTR;
      continue;
    }
    if (AdvanceTo(next)) return -EINTR;
  }
}

// The read of descriptor 1 blocks until a byte comes or the timer's tick
// ends it, as SIGALRM.
long ReadUnderTimer(uint8_t* byte) {
  FakeTerminal& f = *Current;
  ++f.timerReads;
  // A tick before the read began is followed by another.
  int64_t tick = TimerAt;
  while (tick < f.clock) tick += TimerInterval;
  for (;;) {
    if (ByteArrived()) {
      *byte = f.input[f.taken++].second;
      return 1;
    }
    if (f.clock >= tick) {
      f.Send(SIGALRM, SI_TIMER, kAnswerTimerValue);  // the timer's
      return -EINTR;
    }
    if (AdvanceTo(NextMoment(tick))) return -EINTR;
  }
}

long ReadOnce(int descriptor, void* bytes, size_t count) {
  FakeTerminal& f = *Current;
  if (f.Gone()) return -EIO;
  if (!f.readFailures.empty()) return PopFailure(f.readFailures);
  if (count == 0) return 0;
  auto* byte = static_cast<uint8_t*>(bytes);
  if (descriptor != kOwnDescriptor) return ReadUnderTimer(byte);
  if (!ByteArrived()) return -EAGAIN;
  *byte = f.input[f.taken++].second;
  return 1;
}

int OpenByName(int /*descriptor*/) { return Current->ownDescriptor ? kOwnDescriptor : -ENOENT; }
bool RoomBeside(int /*descriptor*/) { return Current->roomBeside; }
void Close(int descriptor) { Current->closed.push_back(descriptor); }

LockResult TryLock(int /*descriptor*/) {
  const FakeTerminal& f = *Current;
  if (f.locksRefused) return kLockRefused;
  // With lockFreeAt at 1500 the lock is held at 1499 and taken at 1500; the default 0 lies before
  // the clock's start at 1000, so the lock is free.
  return f.lockFreeAt < 0 || f.clock < f.lockFreeAt ? kLockHeld : kLockTaken;
}

int Sleep(int milliseconds) {
  FakeTerminal& f = *Current;
  ++f.sleeps;
  const int64_t took = milliseconds + f.stoppedInPause;
  f.stoppedInPause = 0;
  // Events on the way run, but a handler doesn't cut the pause short: the clock goes the whole
  // way. A pause of 32 with 500 in stoppedInPause returns 532, and the next one is back to its
  // plain length.
  AdvanceTo(f.clock + took);
  return static_cast<int>(took);
}

bool WindowSize(int /*descriptor*/, int* columns, int* rows) {
  *columns = 80;
  *rows = 24;
  return true;
}

// The terminal `descriptor` is, or 0 for none.
int TerminalOf(int descriptor) {
  const auto found = Current->terminalOf.find(descriptor);
  return found == Current->terminalOf.end() ? 0 : found->second;
}

TerminalAnswer AskTerminal(int descriptor) {
  if (descriptor == 1 && Current->outputUnreadable) return kUnreadableTerminal;
  return TerminalOf(descriptor) != 0 ? kTerminal : kNotTerminal;
}
bool SameTerminal(int a, int b) { return TerminalOf(a) != 0 && TerminalOf(a) == TerminalOf(b); }
bool OpenForReadingToo(int descriptor) { return descriptor != 1 || Current->outputReadable; }
bool InputWaiting(int /*descriptor*/) { return ByteArrived(); }

// The system's table: standard output's status, the environment, writes.
int FileStatusOf(int descriptor, FileStatus* status) {
  if (descriptor != 1) return SysFileStatus(descriptor, status);
  *status = FileStatus{};
  status->kind = Current->outputKind;
  return Current->outputKind == kUnknownFile ? -EIO : 0;
}

const char* EnvironmentValue(const char* name) {
  const auto found = Current->environment.find(name);
  return found == Current->environment.end() ? nullptr : found->second.c_str();
}

long WriteTo(int descriptor, const void* bytes, size_t count) {
  BeforeCall("write");
  Current->written[descriptor].append(static_cast<const char*>(bytes), count);
  return static_cast<long>(count);
}

// Every call of the table first passes the test's hook, if it has one,
// which may make anything happen then: a signal, a change of the settings,
// the terminal's answer. The hook doesn't see the calls made meanwhile.
void BeforeCall(const char* name) {
  FakeTerminal& f = *Current;
  ++f.calls;
  // A stop that an event of the hook brings is a point of its own.
  if (!f.beforeCall || (f.inHook && strcmp(name, "stopped") != 0)) return;
  const bool inHook = f.inHook;
  f.inHook = true;
  f.beforeCall(name, f.calls);
  f.inHook = inHook;
}

template <auto Inner, const char* Name>
struct Hooked;

template <typename Result, typename... Arguments, Result (*Inner)(Arguments...), const char* Name>
struct Hooked<Inner, Name> {
  static Result Call(Arguments... arguments) {
    BeforeCall(Name);
    return Inner(arguments...);
  }
};

#define HOOKED(function)                          \
  constexpr char k##function##Name[] = #function; \
  using Hooked##function = Hooked<function, k##function##Name>

HOOKED(GetSettings);
HOOKED(SetSettings);
HOOKED(ForegroundGroup);
HOOKED(OwnGroup);
HOOKED(SetAction);
HOOKED(SetMask);
HOOKED(IsPending);
HOOKED(SignalSelf);
HOOKED(SetTimer);
HOOKED(Now);
HOOKED(Write);
HOOKED(WaitReadable);
HOOKED(ReadOnce);
HOOKED(OpenByName);
HOOKED(RoomBeside);
HOOKED(Close);
HOOKED(TryLock);
HOOKED(Sleep);
HOOKED(AskTerminal);
HOOKED(WindowSize);
HOOKED(SameTerminal);
HOOKED(OpenForReadingToo);
HOOKED(InputWaiting);

const TerminalCalls kFakeCalls = {
    HookedGetSettings::Call,     HookedSetSettings::Call,
    HookedForegroundGroup::Call, HookedOwnGroup::Call,
    HookedSetAction::Call,       HookedSetMask::Call,
    HookedIsPending::Call,       HookedSignalSelf::Call,
    HookedSetTimer::Call,        HookedNow::Call,
    HookedWrite::Call,           HookedWaitReadable::Call,
    HookedReadOnce::Call,        HookedOpenByName::Call,
    HookedRoomBeside::Call,      HookedClose::Call,
    HookedTryLock::Call,         HookedSleep::Call,
    HookedAskTerminal::Call,     HookedWindowSize::Call,
    HookedSameTerminal::Call,    HookedOpenForReadingToo::Call,
    HookedInputWaiting::Call,
};

}  // namespace

struct termios CookedSettings() {
  struct termios cooked;
  memset(&cooked, 0, sizeof cooked);
  cooked.c_iflag = ICRNL | IXON | BRKINT;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS8 | CREAD;
  cooked.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  cooked.c_cc[VINTR] = 3;
  cooked.c_cc[VMIN] = 1;
  cooked.c_cc[VTIME] = 0;
  cooked.c_cc[VEOF] = 4;
  return cooked;
}

struct termios LineEditorSettings() {
  struct termios editing = CookedSettings();
  editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  editing.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  editing.c_cc[VMIN] = 1;
  editing.c_cc[VTIME] = 0;
  return editing;
}

void FakeTerminal::Send(int signal, int code, int value) {
  if (Gone()) return;
  if (IsStop(signal)) sigdelset(&pending, SIGCONT);
  if (signal == SIGCONT) {
    for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) sigdelset(&pending, stop);
    if (stopped) continuedWhileStopped = true;
  }
  if (signal == SIGSTOP) {  // no handler sees it, no mask holds it; a stopped process stays as it is
    if (!stopped) DefaultAction(SIGSTOP);
    return;
  }
  // A signal already pending keeps what it came with: it isn't queued twice.
  if (sigismember(&pending, signal) != 1) {
    pendingCode[signal] = code;
    pendingValue[signal] = value;
  }
  sigaddset(&pending, signal);
  Deliver();
}

void FakeTerminal::StopAndContinue() { Send(SIGSTOP); }

void FakeTerminal::AskStop(int signal) {
  stopAskedFor = true;
  continuedEarly = false;
  Send(signal);
}

void FakeTerminal::ContinueAsTheShell() {
  if (stopAskedFor && !stopped) {
    continuedEarly = true;  // the rest of the job stopped, and the shell went on
    stopAskedFor = false;
  }
  Send(SIGCONT);
}

void FakeTerminal::Type(int64_t at, const std::string& bytes) {
  for (const char c : bytes) input.emplace_back(at, static_cast<uint8_t>(c));
}

bool FakeTerminal::HasHandler(int signal) const {
  const auto handler = actions[signal].sa_handler;
  return handler != SIG_DFL && handler != SIG_IGN;
}

FakeTerminalInPlace::FakeTerminalInPlace() {
  EXPECT_EQ(Current, nullptr) << "one fake terminal at a time";
  sigemptyset(&fake_.mask);
  sigemptyset(&fake_.pending);
  for (struct sigaction& action : fake_.actions) {
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
  }
  Current = &fake_;
  TimerAt = 0;
  TimerInterval = 0;
  Terminal = kFakeCalls;
  System.fileStatus = FileStatusOf;
  System.environment = EnvironmentValue;
  System.write = WriteTo;
}

FakeTerminalInPlace::~FakeTerminalInPlace() {
  Terminal = kSystemTerminalCalls;
  System = kSystemCalls;
  Current = nullptr;
}
