/* The terminal request the programs make (tty(4)), its number as
 * sys/sys/ttycom.h makes it: _IOR('t', 104, struct winsize) of
 * sys/sys/ioccom.h, that is IOC_OUT 0x40000000 | sizeof (struct winsize),
 * 8, << 16 | 't' << 8 | 104. */
#pragma once

#include <sys/_winsize.h>

#define TIOCGWINSZ 0x40087468UL
