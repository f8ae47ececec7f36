/* The error numbers the programs name, as intro(2) numbers them; errno is
 * the thread's own, through __error() (sys/sys/errno.h, which also makes
 * EWOULDBLOCK EAGAIN). */
#pragma once

#include <sys/cdefs.h>

__BEGIN_DECLS
int *__error(void);
__END_DECLS
#define errno (*__error())

#define ENOENT 2
#define EINTR 4
#define EIO 5
#define ENXIO 6
#define EBADF 9
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define EEXIST 17
#define ENOTDIR 20
#define EINVAL 22
#define ENFILE 23
#define EMFILE 24
#define ENOTTY 25
#define ETXTBSY 26
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define EPIPE 32
#define EAGAIN 35
#define EWOULDBLOCK 35
#define ELOOP 62
#define ENAMETOOLONG 63
