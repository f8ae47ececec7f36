/* The file status record with the fields and order of sys/sys/stat.h on
 * amd64 (stat(2) describes them), and the file type bits and tests of
 * stat(2). FreeBSD's <sys/stat.h> brings <sys/time.h> along too; nothing
 * the sources use comes only that way, so the stand-in has no <sys/time.h>. */
#pragma once

#include <sys/_nanoseconds.h>
#include <sys/cdefs.h>

typedef unsigned long dev_t;
typedef unsigned long ino_t;
typedef unsigned long nlink_t;
typedef unsigned short mode_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef long off_t;
typedef long blkcnt_t;
typedef int blksize_t;
typedef unsigned int fflags_t;
typedef long time_t;

struct stat {
  dev_t st_dev;
  ino_t st_ino;
  nlink_t st_nlink;
  mode_t st_mode;
  short st_padding0;
  uid_t st_uid;
  gid_t st_gid;
  int st_padding1;
  dev_t st_rdev;
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
  struct timespec st_birthtim;
  off_t st_size;
  blkcnt_t st_blocks;
  blksize_t st_blksize;
  fflags_t st_flags;
  unsigned long st_gen;
  unsigned long st_spare[10];
};
#define st_mtime st_mtim.tv_sec

#define S_IFMT 0170000
#define S_IFIFO 0010000
#define S_IFCHR 0020000
#define S_IFREG 0100000
#define S_ISFIFO(m) (((m) & S_IFMT) == S_IFIFO)
#define S_ISCHR(m) (((m) & S_IFMT) == S_IFCHR)
#define S_ISREG(m) (((m) & S_IFMT) == S_IFREG)

__BEGIN_DECLS
int fstat(int, struct stat *);
int stat(const char *__restrict, struct stat *__restrict);
__END_DECLS
