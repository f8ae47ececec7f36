/* Just enough of a C library for the floor with no C library at all
 * (floor.c built with -DFLOOR_NO_LIBC -ffreestanding -nostdlib -static):
 * x86-64 Linux system calls made directly, the clock read through the vDSO
 * as a C library reads it (no system call), and the few string routines
 * floor.c uses. Only what floor.c needs, only for x86-64 Linux.
 */
#include <stddef.h>
#include <stdint.h>

typedef long ssize_t;
typedef long time_t;

struct timespec {
  time_t tv_sec;
  long tv_nsec;
};

/* The kernel's struct stat on x86-64. */
struct stat {
  unsigned long st_dev, st_ino, st_nlink;
  unsigned int st_mode, st_uid, st_gid, pad0;
  unsigned long st_rdev;
  long st_size, st_blksize, st_blocks;
  long st_atime, st_atime_nsec, st_mtime, st_mtime_nsec, st_ctime, st_ctime_nsec;
  long reserved[3];
};

enum { O_RDONLY = 0, O_WRONLY = 1, O_CREAT = 0100, O_TRUNC = 01000 };
enum { CLOCK_REALTIME = 0 };
enum { SYS_read = 0, SYS_write = 1, SYS_open = 2, SYS_close = 3, SYS_fstat = 5 };
enum { SYS_clock_gettime = 228, SYS_exit_group = 231 };

static long syscall3(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c)
                   : "rcx", "r11", "memory");
  return result;
}

/* A failed call returns -errno, which is negative like the C library's -1. */
static int open(const char *path, int flags, ...) {
  __builtin_va_list more;
  __builtin_va_start(more, flags);
  const int mode = (flags & O_CREAT) ? __builtin_va_arg(more, int) : 0;
  __builtin_va_end(more);
  return (int)syscall3(SYS_open, (long)path, flags, mode);
}

static ssize_t read(int fd, void *bytes, size_t count) {
  return syscall3(SYS_read, fd, (long)bytes, (long)count);
}

static ssize_t write(int fd, const void *bytes, size_t count) {
  return syscall3(SYS_write, fd, (long)bytes, (long)count);
}

static int close(int fd) { return (int)syscall3(SYS_close, fd, 0, 0); }

static int fstat(int fd, struct stat *status) { return (int)syscall3(SYS_fstat, fd, (long)status, 0); }

__attribute__((noreturn)) static void _exit(int status) {
  for (;;) syscall3(SYS_exit_group, status, 0, 0);
}

/* The compiler may call these four on its own, so they are external. */
void *memcpy(void *to, const void *from, size_t n) {
  unsigned char *t = to;
  const unsigned char *f = from;
  while (n-- > 0) *t++ = *f++;
  return to;
}

void *memset(void *to, int c, size_t n) {
  unsigned char *t = to;
  while (n-- > 0) *t++ = (unsigned char)c;
  return to;
}

int memcmp(const void *a, const void *b, size_t n) {
  const unsigned char *x = a, *y = b;
  for (; n > 0; --n, ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}

size_t strlen(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

static int strcmp(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

static char *strrchr(const char *s, int c) {
  const char *last = NULL;
  for (;; ++s) {
    if (*s == (char)c) last = s;
    if (*s == '\0') return (char *)last;
  }
}

static char **environment;

static char *getenv(const char *name) {
  const size_t n = strlen(name);
  for (char **entry = environment; *entry != NULL; ++entry)
    if (memcmp(*entry, name, n) == 0 && (*entry)[n] == '=') return *entry + n + 1;
  return NULL;
}

/* The vDSO's __vdso_clock_gettime, found through its ELF symbol table
 * (DT_HASH gives the symbol count); NULL when it is missing. */
typedef int (*clock_function)(int, struct timespec *);
static clock_function vdso_clock_gettime;

struct elf_header {
  unsigned char ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, phoff, shoff;
  uint32_t flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
struct elf_segment {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz, align;
};
struct elf_dynamic {
  int64_t tag;
  uint64_t value;
};
struct elf_symbol {
  uint32_t name;
  unsigned char info, other;
  uint16_t shndx;
  uint64_t value, size;
};

static clock_function find_vdso_clock(uintptr_t base) {
  if (base == 0) return NULL;
  const struct elf_header *header = (const struct elf_header *)base;
  const struct elf_segment *segments = (const struct elf_segment *)(base + header->phoff);
  uintptr_t bias = 0;
  const struct elf_dynamic *dynamic = NULL;
  for (int i = 0; i < header->phnum; ++i) {
    if (segments[i].type == 1 /* PT_LOAD */) bias = base + segments[i].offset - segments[i].vaddr;
    if (segments[i].type == 2 /* PT_DYNAMIC */) dynamic = (const struct elf_dynamic *)(base + segments[i].offset);
  }
  const uint32_t *hash = NULL;
  const struct elf_symbol *symbols = NULL;
  const char *names = NULL;
  for (; dynamic != NULL && dynamic->tag != 0; ++dynamic) {
    if (dynamic->tag == 4 /* DT_HASH */) hash = (const uint32_t *)(bias + dynamic->value);
    if (dynamic->tag == 5 /* DT_STRTAB */) names = (const char *)(bias + dynamic->value);
    if (dynamic->tag == 6 /* DT_SYMTAB */) symbols = (const struct elf_symbol *)(bias + dynamic->value);
  }
  if (hash == NULL || symbols == NULL || names == NULL) return NULL;
  for (uint32_t i = 0; i < hash[1]; ++i)
    if (symbols[i].shndx != 0 && strcmp(names + symbols[i].name, "__vdso_clock_gettime") == 0)
      return (clock_function)(bias + symbols[i].value);
  return NULL;
}

static int clock_gettime(int clock, struct timespec *now) {
  if (vdso_clock_gettime != NULL) return vdso_clock_gettime(clock, now);
  return (int)syscall3(SYS_clock_gettime, clock, (long)now, 0);
}

int main(int argc, char **argv);

/* The process starts here: argc, the arguments, the environment and the
 * auxiliary vector lie on the stack. */
__attribute__((noreturn, used)) void floor_start(long *stack) {
  const int argc = (int)stack[0];
  char **argv = (char **)(stack + 1);
  environment = argv + argc + 1;
  char **entry = environment;
  while (*entry != NULL) ++entry;
  for (const unsigned long *aux = (const unsigned long *)(entry + 1); aux[0] != 0; aux += 2)
    if (aux[0] == 33 /* AT_SYSINFO_EHDR */) vdso_clock_gettime = find_vdso_clock(aux[1]);
  _exit(main(argc, argv));
}

__asm__(
    ".text\n"
    ".global _start\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call floor_start\n"
    "  hlt\n");
