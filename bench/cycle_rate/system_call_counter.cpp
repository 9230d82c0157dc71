/*
 * Each wrapper counts first and then forwards to the real call, so failed calls count too. A
 * per-thread flag decides whether a call counts; the total is one atomic for the process. Neither
 * is ever reset, so a measurement subtracts two readings.
 */
#include "system_call_counter.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>

namespace KELMASDK::bench {
namespace {

std::atomic<uint64_t> counted{0};
thread_local bool counting = false;

}  // namespace

void Count() noexcept {
  if (counting) {
    // Relaxed order is enough: the total publishes no other data.
    counted.fetch_add(1, std::memory_order_relaxed);
  }
}

void CountCallsOfThisThread() noexcept { counting = true; }

uint64_t CountedCalls() noexcept { return counted.load(std::memory_order_relaxed); }

}  // namespace KELMASDK::bench

// The linker sends the wrapped calls here and the __real_ names to the C library's.
extern "C" {
int __real_poll(pollfd* fds, nfds_t count, int timeoutMs);
ssize_t __real_read(int fd, void* buffer, size_t size);
ssize_t __real_write(int fd, const void* buffer, size_t size);

int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs) {
  KELMASDK::bench::Count();
  return __real_poll(fds, count, timeoutMs);
}

ssize_t __wrap_read(int fd, void* buffer, size_t size) {
  KELMASDK::bench::Count();
  return __real_read(fd, buffer, size);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t size) {
  KELMASDK::bench::Count();
  return __real_write(fd, buffer, size);
}
}
