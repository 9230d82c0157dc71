// The terminal's settings and queue queries and the timed waits without descriptors, counted as
// system_call_counter.h tells: for a program linked with --wrap=ioctl, --wrap=tcsetattr and
// --wrap=ppoll.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "system_call_counter.h"

extern "C" {
int __real_ioctl(int fd, unsigned long request, void* argument);
int __real_tcsetattr(int fd, int when, const termios* settings);
int __real_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);

// Every request that the library makes passes one pointer.
int __wrap_ioctl(int fd, unsigned long request, void* argument) {
  KELMASDK::bench::Count();
  return __real_ioctl(fd, request, argument);
}

int __wrap_tcsetattr(int fd, int when, const termios* settings) {
  KELMASDK::bench::Count();
  return __real_tcsetattr(fd, when, settings);
}

int __wrap_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  KELMASDK::bench::Count();
  return __real_ppoll(fds, count, timeout, mask);
}
}
