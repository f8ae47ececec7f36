/* What the programs use of <stdlib.h> (include/stdlib.h). */
#pragma once

#include <sys/cdefs.h>

typedef unsigned long size_t;

__BEGIN_DECLS
char *getenv(const char *);
__END_DECLS
