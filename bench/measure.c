/* Runs one program as a batch run is run and measures it:
 *
 *   loamcalc_measure DIR INPUT PROGRAM [ARGS...]
 *
 * The program starts in DIR with INPUT (a text; "\n" stands for a line end)
 * on a pipe as standard input and standard output on /dev/null. Prints one
 * line: wall seconds, user seconds, system seconds, peak resident memory in
 * KiB and the exit status, as "wall=... user=... sys=... maxrss_kib=... status=...".
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

/* The input text with each two-character "\n" turned into a line end. */
static size_t unescape(const char* text, char* out) {
  size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      out[n++] = '\n';
      ++p;
    } else {
      out[n++] = *p;
    }
  }
  return n;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s DIR INPUT PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  char* input = malloc(strlen(argv[2]) + 1);
  const size_t input_size = unescape(argv[2], input);
  int to_child[2];
  if (input == NULL || pipe(to_child) != 0) return 2;

  struct timespec start;
  struct timespec stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    const int null_out = open("/dev/null", O_WRONLY);
    if (chdir(argv[1]) != 0 || null_out < 0) _exit(127);
    dup2(to_child[0], 0);
    dup2(null_out, 1);
    close(to_child[0]);
    close(to_child[1]);
    close(null_out);
    execv(argv[3], argv + 3);
    _exit(127);
  }
  close(to_child[0]);
  /* The dialogue is a few bytes: the pipe takes it whole before the child reads. */
  if (write(to_child[1], input, input_size) != (ssize_t)input_size) return 2;
  close(to_child[1]);

  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 2;
  clock_gettime(CLOCK_MONOTONIC, &stop);
  const double wall = (double)(stop.tv_sec - start.tv_sec) + (double)(stop.tv_nsec - start.tv_nsec) / 1e9;
  printf("wall=%.4f user=%.4f sys=%.4f maxrss_kib=%ld status=%d\n", wall, seconds(usage.ru_utime),
         seconds(usage.ru_stime), usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  free(input);
  return 0;
}
