/* The record of seconds and nanoseconds, as clock_gettime(2) and
 * nanosleep(2) show it, in a header of its own: <time.h>, <sys/stat.h>,
 * <signal.h>, <poll.h>, <sys/select.h> and the timer's <sys/nanoseconds.h>
 * all bring it along. */
#pragma once

typedef long time_t;

struct timespec {
  time_t tv_sec;
  long tv_nsec;
};
