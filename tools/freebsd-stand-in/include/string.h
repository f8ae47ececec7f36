/* What the programs use of <string.h> (include/string.h): FreeBSD declares
 * the C functions alone, without the const-returning pairs some C
 * libraries add for C++. */
#pragma once

#include <sys/cdefs.h>

typedef unsigned long size_t;

__BEGIN_DECLS
void *memchr(const void *, int, size_t);
int memcmp(const void *, const void *, size_t);
void *memcpy(void *__restrict, const void *__restrict, size_t);
void *memmove(void *, const void *, size_t);
void *memset(void *, int, size_t);
char *strchr(const char *, int);
int strcmp(const char *, const char *);
size_t strlen(const char *);
__END_DECLS
