/* A stand-in test program for the end-to-end runs of both builds: prints its
 * extra arguments, replays a transcript and exits with the code it is given.
 *
 *   replay FILE CODE [ARG...]
 *
 * Each ARG becomes a line "    arg: [ARG]" on standard output. Each line of
 * FILE goes to standard output, or to standard error when it starts with "!"
 * (which is dropped), one write per line, so the merged stream keeps the
 * order. FILE "-" is no transcript at all. The exit code is CODE. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

static void put(FILE* f, const char* s, size_t n) {
  fwrite(s, 1, n, f);
  fflush(f);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: replay FILE CODE [ARG...]\n", stderr);
    return 100;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  for (int i = 3; i < argc; i++) {
    fputs("    arg: [", stdout);
    fputs(argv[i], stdout);
    put(stdout, "]\n", 2);
  }
  if (strcmp(argv[1], "-") != 0) {
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
      perror(argv[1]);
      return 101;
    }
    static char line[1 << 20];
    size_t n = 0;
    int c;
    while ((c = getc(in)) != EOF) {
      line[n++] = (char)c;
      if (c == '\n' || n == sizeof line) {
        if (line[0] == '!')
          put(stderr, line + 1, n - 1);
        else
          put(stdout, line, n);
        n = 0;
      }
    }
    if (n > 0) {
      if (line[0] == '!')
        put(stderr, line + 1, n - 1);
      else
        put(stdout, line, n);
    }
    fclose(in);
  }
  return atoi(argv[2]);
}
