/* A stand-in for the host's serial ports: a pseudo-terminal whose every received byte is
 * appended to a file. Prints the terminal's path as its first line, then records until it is
 * ended by a signal. Usage: port_canary RECORD_FILE */
#define _DEFAULT_SOURCE
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: port_canary RECORD_FILE\n");
    return 2;
  }
  const int record = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (record < 0 || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("port_canary");
    return 1;
  }
  const char* name = ptsname(master);
  /* Held open here, so that the master reads no hang-up while nobody else has the terminal. */
  const int slave = name != NULL ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  struct termios raw;
  if (slave < 0 || tcgetattr(slave, &raw) != 0) {
    perror("port_canary");
    return 1;
  }
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  printf("%s\n", name);
  fflush(stdout);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      if (write(record, buffer, (size_t)got) != got) {
        perror("port_canary");
        return 1;
      }
    } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
      perror("port_canary");
      return 1;
    }
  }
}
