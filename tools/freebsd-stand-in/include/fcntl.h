/* open(2) and fcntl(2) as the programs use them: the flags, requests and
 * the lock record that fcntl(2) shows, with the numbers of
 * sys/sys/fcntl.h. */
#pragma once

#include <sys/cdefs.h>

typedef long off_t;
typedef int pid_t;
typedef unsigned short mode_t;

#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_ACCMODE 0x0003
#define O_NONBLOCK 0x0004
#define O_CREAT 0x0200
#define O_NOCTTY 0x8000

#define F_DUPFD 0
#define F_GETFD 1
#define F_GETFL 3
#define F_SETFL 4
#define F_SETLK 12

#define F_WRLCK 3

struct flock {
  off_t l_start;
  off_t l_len;
  pid_t l_pid;
  short l_type;
  short l_whence;
  int l_sysid;
};

__BEGIN_DECLS
int open(const char *, int, ...);
int fcntl(int, int, ...);
__END_DECLS
