/* poll(2): its record and count type as poll(2) shows them, POLLNVAL's
 * number from sys/sys/poll.h (which <poll.h> is). */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/_sigset.h>
#include <sys/cdefs.h>

typedef unsigned int nfds_t;

struct pollfd {
  int fd;
  short events;
  short revents;
};

#define POLLNVAL 0x0020

__BEGIN_DECLS
int poll(struct pollfd[], nfds_t, int);
__END_DECLS
