/* The signal set: FreeBSD's 128 signals in four 32-bit words
 * (sys/sys/_sigset.h). */
#pragma once

#define _SIG_WORDS 4
#define _SIG_MAXSIG 128

typedef struct __sigset {
  unsigned int __bits[_SIG_WORDS];
} sigset_t;
