/* The record of seconds and microseconds, select(2)'s timeout
 * (sys/sys/_timeval.h). */
#pragma once

typedef long time_t;
typedef long suseconds_t;

struct timeval {
  time_t tv_sec;
  suseconds_t tv_usec;
};
