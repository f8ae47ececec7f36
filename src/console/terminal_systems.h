// What differs between the systems for the terminal's rules, as data the
// rules take: raw mode's flags (terminal_settings.h) and what the signal
// numbers mean (ending_signals.h). Both systems' tables are written here
// in their own numbers, as this program's constants with where each comes
// from, so that every build holds both and the unit tests run FreeBSD's
// rules on Linux. terminal_posix.cc chooses the table the programs run
// with, and holds it against the system's own headers as it compiles.
#pragma once

#include <stddef.h>
#include <termios.h>

// The flags raw mode clears and sets, as the system's own cfmakeraw has
// them, the local flag it leaves as found, and where the system keeps the
// two control characters raw mode sets: VMIN to 1 and VTIME to 0.
struct RawModeFlags {
  tcflag_t inputCleared, inputSet;
  tcflag_t outputCleared;
  tcflag_t localCleared;
  tcflag_t controlCleared, controlSet;
  tcflag_t signalKeys;  // ISIG, kept as found
  size_t minimumPlace;  // VMIN's index in c_cc
  size_t timePlace;     // VTIME's index in c_cc

  friend bool operator==(const RawModeFlags&, const RawModeFlags&) = default;
};

// Signal numbers, up to the first 0.
struct SignalList {
  int numbers[12];

  friend bool operator==(const SignalList&, const SignalList&) = default;
};

// What a system says of its signal numbers, for the list of those whose
// default action ends a process.
struct SystemSignals {
  int highest;                    // the highest signal number
  SignalList notEndingByDefault;  // their default action stops, continues or ignores
  SignalList notHandled;          // SIGKILL, which can't be caught; SIGPIPE and SIGXFSZ, held blocked
  SignalList keptByTheCLibrary;   // the C library refuses them a handler

  friend bool operator==(const SystemSignals&, const SystemSignals&) = default;
};

// Linux's numbers: the flags of include/uapi/asm-generic/termbits.h and
// termbits-common.h (glibc's and musl's termios.h give the same), the
// signals of signal(7) for x86.
namespace linux_numbers {

constexpr tcflag_t kIgnbrk = 0x1, kBrkint = 0x2, kParmrk = 0x8, kIstrip = 0x20, kInlcr = 0x40, kIgncr = 0x80,
                   kIcrnl = 0x100, kIxon = 0x400;
constexpr tcflag_t kOpost = 0x1;
constexpr tcflag_t kIsig = 0x1, kIcanon = 0x2, kEcho = 0x8, kEchonl = 0x40, kIexten = 0x8000;
constexpr tcflag_t kCsize = 0x30, kCs8 = 0x30, kParenb = 0x100;
constexpr size_t kVtime = 5, kVmin = 6;

constexpr int kSigkill = 9, kSigpipe = 13, kSigchld = 17, kSigcont = 18, kSigstop = 19, kSigtstp = 20,
              kSigttin = 21, kSigttou = 22, kSigurg = 23, kSigxfsz = 25, kSigwinch = 28;
// The real-time signals run from 32 to 64 (signal(7)).
constexpr int kHighestSignal = 64;

}  // namespace linux_numbers

// FreeBSD's numbers: the flags and c_cc indices of sys/sys/_termios.h
// (termios(4) names them), the signals of sys/sys/signal.h (sigaction(2)
// names them with their default actions) and its _SIG_MAXSIG of
// sys/sys/_sigset.h.
namespace freebsd_numbers {

constexpr tcflag_t kIgnbrk = 0x1, kBrkint = 0x2, kIgnpar = 0x4, kParmrk = 0x8, kInpck = 0x10, kIstrip = 0x20,
                   kInlcr = 0x40, kIgncr = 0x80, kIcrnl = 0x100, kIxon = 0x200, kIxoff = 0x400,
                   kImaxbel = 0x2000;
constexpr tcflag_t kOpost = 0x1;
constexpr tcflag_t kEchoe = 0x2, kEchok = 0x4, kEcho = 0x8, kEchonl = 0x10, kIsig = 0x80, kIcanon = 0x100,
                   kIexten = 0x400, kTostop = 0x400000, kPendin = 0x20000000, kNoflsh = 0x80000000;
constexpr tcflag_t kCsize = 0x300, kCs8 = 0x300, kCread = 0x800, kParenb = 0x1000;
constexpr size_t kVmin = 16, kVtime = 17;

constexpr int kSigkill = 9, kSigpipe = 13, kSigurg = 16, kSigstop = 17, kSigtstp = 18, kSigcont = 19,
              kSigchld = 20, kSigttin = 21, kSigttou = 22, kSigio = 23, kSigxfsz = 25, kSigwinch = 28,
              kSiginfo = 29, kSigthr = 32;
// Past SIGTHR: SIGLIBRT 33, the real-time range 65 to 126, and the
// highest, _SIG_MAXSIG.
constexpr int kHighestSignal = 128;

}  // namespace freebsd_numbers

// glibc's and musl's cfmakeraw (termios(3) lists its flags).
inline constexpr RawModeFlags kLinuxRawModeFlags = {
    linux_numbers::kIgnbrk | linux_numbers::kBrkint | linux_numbers::kParmrk | linux_numbers::kIstrip |
        linux_numbers::kInlcr | linux_numbers::kIgncr | linux_numbers::kIcrnl | linux_numbers::kIxon,
    0,
    linux_numbers::kOpost,
    linux_numbers::kEcho | linux_numbers::kEchonl | linux_numbers::kIcanon | linux_numbers::kIsig |
        linux_numbers::kIexten,
    linux_numbers::kCsize | linux_numbers::kParenb,
    linux_numbers::kCs8,
    linux_numbers::kIsig,
    linux_numbers::kVmin,
    linux_numbers::kVtime,
};

// FreeBSD's cfmakeraw (lib/libc/gen/termios.c) clears more input and local
// flags than glibc's and musl's, sets IGNBRK where those clear it, and
// sets CREAD.
inline constexpr RawModeFlags kFreeBsdRawModeFlags = {
    freebsd_numbers::kImaxbel | freebsd_numbers::kIxoff | freebsd_numbers::kInpck | freebsd_numbers::kBrkint |
        freebsd_numbers::kParmrk | freebsd_numbers::kIstrip | freebsd_numbers::kInlcr |
        freebsd_numbers::kIgncr | freebsd_numbers::kIcrnl | freebsd_numbers::kIxon | freebsd_numbers::kIgnpar,
    freebsd_numbers::kIgnbrk,
    freebsd_numbers::kOpost,
    freebsd_numbers::kEcho | freebsd_numbers::kEchoe | freebsd_numbers::kEchok | freebsd_numbers::kEchonl |
        freebsd_numbers::kIcanon | freebsd_numbers::kIsig | freebsd_numbers::kIexten |
        freebsd_numbers::kNoflsh | freebsd_numbers::kTostop | freebsd_numbers::kPendin,
    freebsd_numbers::kCsize | freebsd_numbers::kParenb,
    freebsd_numbers::kCs8 | freebsd_numbers::kCread,
    freebsd_numbers::kIsig,
    freebsd_numbers::kVmin,
    freebsd_numbers::kVtime,
};

// Linux: signal(7)'s default actions; SIGIO ("Term") ends a process. glibc
// keeps 32 and 33 for its threads (sysdeps/unix/sysv/linux/internal-signals.h)
// and musl 32 to 34 (src/signal/sigaction.c): the two they share are left
// alone, and musl's 34 is refused when the handler is given (raw_mode.cc).
inline constexpr SystemSignals kLinuxSignals = {
    linux_numbers::kHighestSignal,
    {linux_numbers::kSigchld, linux_numbers::kSigcont, linux_numbers::kSigstop, linux_numbers::kSigtstp,
     linux_numbers::kSigttin, linux_numbers::kSigttou, linux_numbers::kSigurg, linux_numbers::kSigwinch},
    {linux_numbers::kSigkill, linux_numbers::kSigpipe, linux_numbers::kSigxfsz},
    {32, 33},
};

// FreeBSD: sys/kern/kern_sig.c's sigproptbl, which sigaction(2) lists,
// ignores SIGIO and SIGINFO too, and gives no property past 31, so that
// every number from 32 up ends a process by default (postsig: sigexit).
// Its thread library keeps SIGTHR as SIGCANCEL and refuses it a handler
// (lib/libthr/thread/thr_sig.c, thr_private.h).
inline constexpr SystemSignals kFreeBsdSignals = {
    freebsd_numbers::kHighestSignal,
    {freebsd_numbers::kSigurg, freebsd_numbers::kSigstop, freebsd_numbers::kSigtstp,
     freebsd_numbers::kSigcont, freebsd_numbers::kSigchld, freebsd_numbers::kSigttin,
     freebsd_numbers::kSigttou, freebsd_numbers::kSigio, freebsd_numbers::kSigwinch,
     freebsd_numbers::kSiginfo},
    {freebsd_numbers::kSigkill, freebsd_numbers::kSigpipe, freebsd_numbers::kSigxfsz},
    {freebsd_numbers::kSigthr},
};
