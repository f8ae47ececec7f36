/* What the programs use of <stddef.h>: size_t, unsigned long on amd64. */
#pragma once

typedef unsigned long size_t;
