/* The system's types that the programs use, with FreeBSD's widths on amd64
 * (sys/sys/_types.h, sys/x86/include/_types.h; sys/sys/types.h makes them
 * public), and what <sys/types.h> brings along: the fixed-width integers
 * (sys/sys/_stdint.h) and <sys/select.h>. */
#pragma once

#include <sys/_stdint.h>

typedef unsigned long size_t;
typedef long ssize_t;
typedef long off_t;
typedef int pid_t;
typedef unsigned short mode_t;

#include <sys/select.h>
