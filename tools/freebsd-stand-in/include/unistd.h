/* The descriptor, process and terminal calls the programs use, as
 * read(2), write(2), pread(2), close(2), ftruncate(2), getpid(2),
 * getpgrp(2), getsid(2), _exit(2) and syscall(2) give them (tcgetpgrp and ttyname_r
 * are <unistd.h>'s too: include/unistd.h), SEEK_SET of sys/sys/unistd.h,
 * and <sys/types.h>, which <unistd.h> brings along. */
#pragma once

#include <sys/cdefs.h>
#include <sys/types.h>

#define SEEK_SET 0

__BEGIN_DECLS
ssize_t read(int, void *, size_t);
ssize_t write(int, const void *, size_t);
ssize_t pread(int, void *, size_t, off_t);
int close(int);
int ftruncate(int, off_t);
pid_t getpid(void);
pid_t getpgrp(void);
pid_t getsid(pid_t);
pid_t tcgetpgrp(int);
int ttyname_r(int, char *, size_t);
void _exit(int) __dead2;
int syscall(int, ...);
__END_DECLS
