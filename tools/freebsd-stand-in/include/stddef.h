/* What the programs use of <stddef.h>: size_t, an unsigned long on amd64
 * (sys/sys/_types.h). */
#pragma once

typedef unsigned long size_t;
