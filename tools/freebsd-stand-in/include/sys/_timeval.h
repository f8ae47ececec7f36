/* The record of seconds and microseconds (setitimer(2), select(2);
 * sys/sys/_timeval.h). */
#pragma once

typedef long time_t;
typedef long suseconds_t;

struct timeval {
  time_t tv_sec;
  suseconds_t tv_usec;
};
