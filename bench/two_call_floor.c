/* The two-call floor of a batch run: the batch's design at its physical
 * minimum on Linux, and the yardstick loamcalc is measured against. It
 * answers the same console dialogue (the mode answer and the file name, read
 * one byte per read), opens the input file and loamcalc.out, writes the
 * header line and cuts the file after it, and then for every input line: the
 * size query of the end-of-file test (the position is kept in the program,
 * since only the program moves it), reads of 8192-byte blocks as the lines
 * run out, and one write of a fixed result row. One thread; no number is
 * read, computed or edited. Built with FLOOR_ASKS_POSITION defined it is the
 * older three-call floor, which also asks for the position before every
 * record.
 *
 *   printf 'n\nfile.txt\n' | loamcalc_two_call_floor      (in the file's directory)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 8192 };

static const char kHeader[] = " sand clay   bd    cf    oc   dul    ll  pesw Ksat\r\n";
static const char kRow[] = " 40.0 20.0 1.40  0.00  1.00 0.233 0.112 0.121  137.\r\n";

/* One console line, one byte per read, without its line end. */
static int console_line(char* out, size_t room) {
  size_t n = 0;
  char c;
  for (;;) {
    if (read(0, &c, 1) != 1) return -1;
    if (c == '\n') break;
    if (n + 1 < room) out[n++] = c;
  }
  if (n > 0 && out[n - 1] == '\r') --n;
  out[n] = '\0';
  return 0;
}

static int put(int fd, const char* text, size_t size) {
  return write(fd, text, size) == (ssize_t)size ? 0 : -1;
}

int main(void) {
  char answer[16];
  char name[64];
  if (console_line(answer, sizeof answer) != 0 || console_line(name, sizeof name) != 0) return 1;
  for (size_t n = strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
  const int in = open(name, O_RDWR | O_CLOEXEC);
  const int out = open("loamcalc.out", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) return 1;
  if (put(out, kHeader, sizeof kHeader - 1) != 0 || ftruncate(out, (off_t)(sizeof kHeader - 1)) != 0)
    return 1;

  static char buffer[kBlock];
  size_t next = 0;
  size_t end = 0;
  off_t position = 0; /* bytes read from the input file so far */
  for (;;) {
    /* The end-of-file test before the record: delivered bytes against the size. */
    struct stat st;
#ifdef FLOOR_ASKS_POSITION
    /* The older three-call floor asks the kernel for the position too. */
    position = lseek(in, 0, SEEK_CUR);
    if (position < 0) return 1;
#endif
    if (fstat(in, &st) != 0) return 1;
    if (position - (off_t)(end - next) >= st.st_size) break;
    /* The record's line: its bytes need not be looked at, only its end. */
    for (;;) {
      const char* lf = memchr(buffer + next, '\n', end - next);
      if (lf != NULL) {
        next = (size_t)(lf - buffer) + 1;
        break;
      }
      next = end = 0;
      const ssize_t got = read(in, buffer, kBlock);
      if (got < 0) return 1;
      if (got == 0) break;
      position += got;
      end = (size_t)got;
      if ((size_t)got < kBlock && buffer[end - 1] != '\n') buffer[end++] = '\n';
    }
    if (put(out, kRow, sizeof kRow - 1) != 0) return 1;
  }
  return close(in) == 0 && close(out) == 0 ? 0 : 1;
}
