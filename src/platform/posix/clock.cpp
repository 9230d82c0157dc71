#include "platform/clock.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace KELMASDK::platform {

int64_t MonotonicNowNs() noexcept {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntilNs(int64_t deadlineNs) noexcept {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
  // An absolute deadline does not drift when a signal interrupts the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

bool UseTightTimersOnThisThread() noexcept { return prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0; }

const char* SleepTimerName() noexcept {
  return "clock_nanosleep on an absolute CLOCK_MONOTONIC deadline";
}

}  // namespace KELMASDK::platform
