/* The clocks and the pause the programs use (clock_gettime(2),
 * nanosleep(2)), and the flag of the timer they set through the kernel's
 * ktimer_settime, with the arguments of timer_settime(2): the clocks'
 * numbers and TIMER_ABSTIME are those of sys/sys/_clock_id.h. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/cdefs.h>
#include <sys/nanoseconds.h>

typedef long time_t;
typedef int clockid_t;
typedef unsigned long size_t;

#define CLOCK_REALTIME 0
#define CLOCK_MONOTONIC 4

#define TIMER_ABSTIME 0x1

__BEGIN_DECLS
int clock_gettime(clockid_t, struct timespec *);
int nanosleep(const struct timespec *, struct timespec *);
__END_DECLS
