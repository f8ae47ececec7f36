/* The interval timer (setitimer(2), which numbers ITIMER_REAL), and what
 * <sys/time.h> brings along: <sys/types.h>, <sys/select.h> and <time.h>
 * (sys/sys/time.h). */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/_timeval.h>
#include <sys/cdefs.h>
#include <sys/types.h>

struct itimerval {
  struct timeval it_interval;
  struct timeval it_value;
};

#define ITIMER_REAL 0

__BEGIN_DECLS
int setitimer(int, const struct itimerval *, struct itimerval *);
__END_DECLS

#include <sys/select.h>
#include <time.h>
