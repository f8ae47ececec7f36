/* What the programs use of <stdint.h>: the fixed-width integers, which
 * FreeBSD's <stdint.h> (sys/sys/stdint.h) brings from sys/sys/_stdint.h. */
#pragma once

#include <sys/_stdint.h>
