/* The timer's pair of times, the time to its expiry and the interval
 * after it (timer_settime(2); their order: sys/sys/timespec.h, which
 * <time.h> brings along with the seconds-and-nanoseconds record). */
#pragma once

#include <sys/_nanoseconds.h>

struct itimerspec {
  struct timespec it_interval;
  struct timespec it_value;
};
