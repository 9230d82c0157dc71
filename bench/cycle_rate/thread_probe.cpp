/*
 * Reads a thread's CPU clock through pthread and its switch count from the kernel's status file.
 * Both are running totals, so an interval is the difference of two readings.
 */
#include "thread_probe.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace KELMASDK::bench {

int64_t ThreadCpuNs(std::thread& thread) {
  clockid_t clock{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) {
    return -1;
  }
  timespec used{};
  if (clock_gettime(clock, &used) != 0) {
    return -1;
  }
  return static_cast<int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

int CurrentThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

int64_t VoluntarySwitches(int tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  std::string line;
  while (std::getline(status, line)) {
    // Matching only at the line's start passes over nonvoluntary_ctxt_switches, which contains the
    // same text.
    if (line.starts_with(key)) {
      return std::stoll(line.substr(key.size()));
    }
  }
  return -1;
}

}  // namespace KELMASDK::bench
