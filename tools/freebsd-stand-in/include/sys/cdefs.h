/* FreeBSD's declaration brackets and the attribute of a function that
 * doesn't return, under FreeBSD's names (sys/sys/cdefs.h). */
#pragma once

#ifdef __cplusplus
#define __BEGIN_DECLS extern "C" {
#define __END_DECLS }
#else
#define __BEGIN_DECLS
#define __END_DECLS
#endif

#define __dead2 __attribute__((__noreturn__))
