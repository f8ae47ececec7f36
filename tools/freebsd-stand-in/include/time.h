/* The clocks, the pause and the timer the programs use (clock_gettime(2),
 * nanosleep(2), timer_create(2), timer_settime(2)); the clocks' numbers and
 * TIMER_ABSTIME are those of sys/sys/_clock_id.h, and a timer_t points to
 * the C library's record of the timer (sys/sys/_types.h). timer_create
 * takes the struct sigevent of <signal.h>, named here only. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/cdefs.h>
#include <sys/nanoseconds.h>

typedef long time_t;
typedef int clockid_t;
typedef unsigned long size_t;
typedef struct __timer *timer_t;

#define CLOCK_REALTIME 0
#define CLOCK_MONOTONIC 4

#define TIMER_ABSTIME 0x1

struct sigevent;

__BEGIN_DECLS
int clock_gettime(clockid_t, struct timespec *);
int nanosleep(const struct timespec *, struct timespec *);
int timer_create(clockid_t, struct sigevent *__restrict, timer_t *__restrict);
int timer_settime(timer_t, int, const struct itimerspec *__restrict, struct itimerspec *__restrict);
__END_DECLS
