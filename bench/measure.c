/* Wall time and peak memory of whole runs, for the benchmark.
 *
 *   measure time <rounds> <command 0...> -- <command 1...> [-- <command 2...> ...]
 *   measure peak <command...>
 *
 * time: each round runs every command once, so a drift of the machine's speed
 * touches all of them alike, in an order shuffled anew each round (a fixed
 * seed), so no command always follows the same one: a run right after a
 * heavy one, like the shell-script peer's, is slower. A run is posix_spawn to
 * waitpid, timed with CLOCK_MONOTONIC, with standard output on /dev/null and
 * standard input from /dev/null. Ten rounds of warm-up come first, not
 * counted. Prints, for each command i:
 *   median_us.i=<median wall time in microseconds>
 * and for each pair i != j the median over the rounds of time_i / time_j:
 *   ratio.i.j=<value>
 *
 * peak: one run, stopped at its exit under ptrace to read VmHWM, the peak
 * resident set of the program's own address space, in KB, and the minor page
 * faults from the exec to the exit (the counter at the exit less the one at
 * the stop right after the exec):
 *   peak_kb=<value>
 *   minor_faults=<value>
 * (The rusage figure, ru_maxrss, is no good here: at exec the kernel folds in
 * the peak of the address space being replaced, which after posix_spawn or
 * fork is the measuring process's, about 1 MB, more than the program's own.)
 *
 * A run that exits with a non-zero status stops the measurement (status 1).
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxCommands = 8, kWarmUp = 10 };

static int compare(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *values, int count) {
  qsort(values, (size_t)count, sizeof *values, compare);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

static void check_status(const char *program, int status) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "measure: %s failed (status %d)\n", program, status);
    exit(1);
  }
}

/* One run: its wall time in microseconds. */
static double run_once(char **argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  struct timespec start, end;
  pid_t pid;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) {
    fprintf(stderr, "measure: cannot start %s\n", argv[0]);
    exit(1);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) exit(1);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  check_status(argv[0], status);
  return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

/* Minor page faults of a process so far: field 10 of /proc/<pid>/stat,
 * the 8th after the command name's closing parenthesis. */
static long minor_faults(pid_t pid) {
  char path[64], line[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE *file = fopen(path, "r");
  if (file == NULL) return -1;
  const size_t got = fread(line, 1, sizeof line - 1, file);
  fclose(file);
  line[got] = '\0';
  const char *at = strrchr(line, ')');
  long value = -1;
  if (at != NULL && sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %ld", &value) != 1) value = -1;
  return value;
}

/* The peak resident set of one run, read from /proc at its exit. */
static int peak(char **argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[0], argv);
    _exit(127);
  }
  int status;
  waitpid(pid, &status, 0); /* stopped after the exec */
  if (!WIFSTOPPED(status)) check_status(argv[0], status);
  const long faults_at_exec = minor_faults(pid);
  long faults_at_exit = -1;
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)PTRACE_O_TRACEEXIT);
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  long kb = -1;
  for (;;) {
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) break;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64], line[256];
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      FILE *file = fopen(path, "r");
      while (file != NULL && fgets(line, sizeof line, file) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) kb = atol(line + 6);
      }
      if (file != NULL) fclose(file);
      faults_at_exit = minor_faults(pid);
      ptrace(PTRACE_CONT, pid, NULL, NULL);
    } else {
      /* Another stop: pass the signal on. */
      ptrace(PTRACE_CONT, pid, NULL, (void *)(long)WSTOPSIG(status));
    }
  }
  check_status(argv[0], status);
  if (kb < 0 || faults_at_exec < 0 || faults_at_exit < 0) return 1;
  printf("peak_kb=%ld\nminor_faults=%ld\n", kb, faults_at_exit - faults_at_exec);
  return 0;
}

static int usage(void) {
  fprintf(stderr,
          "usage: measure time <rounds> <command...> [-- <command...>]...\n"
          "       measure peak <command...>\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "peak") == 0) return peak(argv + 2);
  if (argc < 4 || strcmp(argv[1], "time") != 0) return usage();
  const int rounds = atoi(argv[2]);
  char **commands[kMaxCommands];
  int count = 0;
  commands[count++] = argv + 3;
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL;
    if (count == kMaxCommands) return usage();
    commands[count++] = argv + i + 1;
  }
  if (rounds < 1) return usage();

  srand(1);
  double *times = calloc((size_t)rounds * (size_t)count, sizeof *times);
  double *scratch = calloc((size_t)rounds, sizeof *scratch);
  for (int round = -kWarmUp; round < rounds; ++round) {
    int order[kMaxCommands];
    for (int k = 0; k < count; ++k) order[k] = k;
    for (int k = count - 1; k > 0; --k) {
      const int other = rand() % (k + 1), kept = order[k];
      order[k] = order[other];
      order[other] = kept;
    }
    for (int k = 0; k < count; ++k) {
      const int c = order[k];
      const double t = run_once(commands[c]);
      if (round >= 0) times[round * count + c] = t;
    }
  }
  for (int c = 0; c < count; ++c) {
    for (int r = 0; r < rounds; ++r) scratch[r] = times[r * count + c];
    printf("median_us.%d=%.1f\n", c, median(scratch, rounds));
  }
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      if (i == j) continue;
      for (int r = 0; r < rounds; ++r) scratch[r] = times[r * count + i] / times[r * count + j];
      printf("ratio.%d.%d=%.3f\n", i, j, median(scratch, rounds));
    }
  }
  return 0;
}
