/* select(2) and its descriptor set (sys/sys/select.h): FD_SETSIZE bits in
 * unsigned longs. The macros index and shift in unsigned long, as
 * FreeBSD's do. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/_sigset.h>
#include <sys/_timeval.h>
#include <sys/cdefs.h>

#define FD_SETSIZE 1024

typedef struct fd_set {
  unsigned long __fds_bits[FD_SETSIZE / 64];
} fd_set;

#define FD_SET(n, p) \
  ((p)->__fds_bits[(n) / (sizeof(unsigned long) * 8)] |= 1UL << ((n) % (sizeof(unsigned long) * 8)))
#define FD_ZERO(p)                          \
  do {                                      \
    __builtin_memset((p), 0, sizeof *(p)); \
  } while (0)

__BEGIN_DECLS
int select(int, fd_set *, fd_set *, fd_set *, struct timeval *);
__END_DECLS
