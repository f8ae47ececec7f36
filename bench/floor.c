/* The floor for the benchmark: the same VORLANT notice from a plain C program
 * that makes only the system calls one run needs. It reads the zone name and
 * the zone file, reads the clock, opens, fstat's and closes both segment
 * files, creates, writes and closes the outfile and writes the console text
 * with one write. Nothing else: no checks of the standard descriptors, no
 * terminal query, no line wrapping, no long-name limits. Built static with
 * `cc -O2 -static`, like the programs, so both pay the same start-up; and
 * with -DFLOOR_NO_LIBC as the floor with no C library at all (nolibc.h), the
 * same calls made directly.
 *
 *   floor <new_segment_file> <old_segment_file> <outfile>
 */
#ifdef FLOOR_NO_LIBC
#include "nolibc.h"
#else
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

static int32_t be32(const unsigned char *p) {
  return (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
}

/* Offset of the type in force at `now` in the first (32-bit) block. */
static int32_t zone_offset(const unsigned char *z, size_t size, int64_t now) {
  if (size < 44 || memcmp(z, "TZif", 4) != 0) return 0;
  int64_t c[6];
  for (int i = 0; i < 6; ++i) c[i] = be32(z + 20 + 4 * i);
  const int64_t times = c[3], types = c[4];
  if (times < 0 || types <= 0 || 44 + times * 5 + types * 6 > (int64_t)size) return 0;
  const unsigned char *t = z + 44, *idx = t + times * 4, *ty = idx + times;
  int64_t type = 0;
  if (times == 0 || now < be32(t)) {
    for (int64_t i = types - 1; i >= 0; --i)
      if (ty[i * 6 + 4] == 0) type = i;
  } else {
    for (int64_t i = 0; i < times; ++i)
      if (be32(t + i * 4) <= now) type = idx[i];
  }
  return type < types ? be32(ty + type * 6) : 0;
}

static char *put(char *at, const char *s) {
  size_t n = strlen(s);
  memcpy(at, s, n);
  return at + n;
}

static char *put2(char *at, int v) {
  at[0] = (char)('0' + v / 10);
  at[1] = (char)('0' + v % 10);
  return at + 2;
}

/* DD-Mon-YY HH:MM:SS in two-second steps. */
static char *stamp(char *at, int64_t t) {
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int64_t days = t / 86400, secs = t % 86400;
  if (secs < 0) secs += 86400, days -= 1;
  /* Civil date from days since 1970-01-01. */
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = (int)(doy - (153 * mp + 2) / 5 + 1);
  const int month = (int)(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  at = put2(at, day);
  *at++ = '-';
  memcpy(at, months + 3 * (month - 1), 3);
  at += 3;
  *at++ = '-';
  at = put2(at, (int)(((year % 100) + 100) % 100));
  *at++ = ' ';
  at = put2(at, (int)(secs / 3600));
  *at++ = ':';
  at = put2(at, (int)(secs / 60 % 60));
  *at++ = ':';
  return put2(at, (int)(secs % 60 / 2 * 2));
}

static const char *short_name(const char *path) {
  const char *slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

static int64_t mtime_of(const char *path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) _exit(2);
  struct stat st;
  fstat(fd, &st);
  close(fd);
  return (int64_t)st.st_mtime;
}

int main(int argc, char **argv) {
  if (argc < 4) return 1;
  static char name[256], path[4096];
  static unsigned char zone[32768];
  int32_t offset = 0;
  int fd = open("/etc/timezone", O_RDONLY);
  if (fd >= 0) {
    ssize_t got = read(fd, name, sizeof name - 1);
    close(fd);
    size_t n = 0;
    while (got > 0 && n < (size_t)got && name[n] != '\n') ++n;
    name[n] = '\0';
    const char *dir = getenv("TZDIR");
    if (dir == NULL || *dir == '\0') dir = "/usr/share/zoneinfo";
    char *at = put(path, dir);
    *at++ = '/';
    *put(at, name) = '\0';
    fd = open(path, O_RDONLY);
    if (fd >= 0) {
      got = read(fd, zone, sizeof zone);
      close(fd);
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      if (got > 0) offset = zone_offset(zone, (size_t)got, now.tv_sec);
    }
  }
  const int old_given = strcmp(argv[2], "%o") != 0 && strcmp(argv[2], "%O") != 0;
  const int64_t new_time = mtime_of(argv[1]) + offset;
  const int64_t old_time = old_given ? mtime_of(argv[2]) + offset : 0;

  static char console[1024];
  char *notice = put(console,
                     "VORLANT/LNX     An example utility for QUIRDO v0.11.beta\n"
                     "Point-segment notice writer; free to use, copy and share.\n\n");
  char *at = put(notice, "Bad segment file \"");
  at = put(at, short_name(argv[1]));
  at = put(at, "\" dated ");
  at = stamp(at, new_time);
  at = put(at, " wasn't accepted");
  if (old_given) {
    at = put(at, ",\nold segment file \"");
    at = put(at, short_name(argv[2]));
    at = put(at, "\" dated ");
    at = stamp(at, old_time);
    at = put(at, " was accepted");
  }
  *at++ = '\n';

  fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) _exit(5);
  const ssize_t wanted = at - notice;
  if (write(fd, notice, (size_t)wanted) != wanted) _exit(101);
  close(fd);
  write(1, console, (size_t)(at - console));
  _exit(0); /* nothing to flush: no exit handlers, no stdio */
}
