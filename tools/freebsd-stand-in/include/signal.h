/* The signals the programs name, with the numbers of sys/sys/signal.h
 * (sigaction(2) lists them and their default actions), the signal set of
 * <sys/_sigset.h>, the action record as sigaction(2) shows it, with
 * sa_handler and sa_sigaction sharing their storage as sys/sys/signal.h
 * lays it out, what a handler installed with SA_SIGINFO is told
 * (siginfo_t, its value union sigval) and what a timer is told to send
 * (struct sigevent), both with the fields and order of sys/sys/signal.h,
 * the type a handler may change atomically (long on amd64:
 * sys/x86/include/signal.h), and the calls. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/_sigset.h>
#include <sys/cdefs.h>

typedef int pid_t;
typedef unsigned int uid_t;
typedef unsigned long size_t;
typedef long sig_atomic_t;

#define SIGILL 4
#define SIGTRAP 5
#define SIGFPE 8
#define SIGKILL 9
#define SIGBUS 10
#define SIGSEGV 11
#define SIGPIPE 13
#define SIGALRM 14
#define SIGURG 16
#define SIGSTOP 17
#define SIGTSTP 18
#define SIGCONT 19
#define SIGCHLD 20
#define SIGTTIN 21
#define SIGTTOU 22
#define SIGIO 23
#define SIGXFSZ 25
#define SIGWINCH 28
#define SIGINFO 29
#define SIGTHR 32

#define SIG_IGN ((void (*)(int))1)

#define SA_RESTART 0x0002
#define SA_SIGINFO 0x0040

#define SIG_BLOCK 1
#define SIG_UNBLOCK 2
#define SIG_SETMASK 3

union sigval {
  int sival_int;
  void *sival_ptr;
};

/* How an event is told: with SIGEV_SIGNAL, by the signal sigev_signo
 * carrying sigev_value; the union after them (a thread's id, a thread's
 * callback, a kevent's flags) takes eight longs. */
struct sigevent {
  int sigev_notify;
  int sigev_signo;
  union sigval sigev_value;
  union {
    int _threadid;
    struct {
      void (*_function)(union sigval);
      struct pthread_attr **_attribute;
    } _sigev_thread;
    unsigned short _kevent_flags;
    long __spare__[8];
  } _sigev_un;
};

#define SIGEV_SIGNAL 1

/* What a handler installed with SA_SIGINFO is told: si_code says where
 * the signal came from (SI_TIMER: a timer's expiry, with the timer's
 * sigev_value in si_value); the union after si_value holds what the cause
 * adds (a trap's number, a timer's id and overruns, a message queue, a
 * poll's band, a denied system call) and takes a long and seven ints. */
typedef struct __siginfo {
  int si_signo;
  int si_errno;
  int si_code;
  pid_t si_pid;
  uid_t si_uid;
  int si_status;
  void *si_addr;
  union sigval si_value;
  union {
    struct {
      int _trapno;
    } _fault;
    struct {
      int _timerid;
      int _overrun;
    } _timer;
    struct {
      int _mqd;
    } _mesgq;
    struct {
      long _band;
    } _poll;
    struct {
      int _syscall;
    } _capsicum;
    struct {
      long __spare1__;
      int __spare2__[7];
    } __spare__;
  } _reason;
} siginfo_t;

#define SI_TIMER 0x10003

struct sigaction {
  union {
    void (*__sa_handler)(int);
    void (*__sa_sigaction)(int, struct __siginfo *, void *);
  } __sigaction_u;
  int sa_flags;
  sigset_t sa_mask;
};
#define sa_handler __sigaction_u.__sa_handler
#define sa_sigaction __sigaction_u.__sa_sigaction

__BEGIN_DECLS
int sigaction(int, const struct sigaction *__restrict, struct sigaction *__restrict);
int sigprocmask(int, const sigset_t *__restrict, sigset_t *__restrict);
int sigpending(sigset_t *);
int sigaddset(sigset_t *, int);
int sigdelset(sigset_t *, int);
int sigemptyset(sigset_t *);
int sigfillset(sigset_t *);
int sigismember(const sigset_t *, int);
int kill(pid_t, int);
__END_DECLS
