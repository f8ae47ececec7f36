/* The signals the programs name, with the numbers of sys/sys/signal.h
 * (sigaction(2) lists them and their default actions), the signal set of
 * <sys/_sigset.h>, the action record as sigaction(2) shows it, the type a
 * handler may change atomically (long on amd64:
 * sys/x86/include/signal.h), and the calls. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/_sigset.h>
#include <sys/cdefs.h>

typedef int pid_t;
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

#define SIG_BLOCK 1
#define SIG_UNBLOCK 2
#define SIG_SETMASK 3

struct __siginfo;

struct sigaction {
  union {
    void (*__sa_handler)(int);
    void (*__sa_sigaction)(int, struct __siginfo *, void *);
  } __sigaction_u;
  int sa_flags;
  sigset_t sa_mask;
};
#define sa_handler __sigaction_u.__sa_handler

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
