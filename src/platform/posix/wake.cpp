#include "platform/wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace KELMASDK::platform {
namespace {

// The kernel compares and wakes the 32-bit word that std::atomic<uint32_t> holds.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

uint32_t* Address(const std::atomic<uint32_t>& word) noexcept {
  return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}

}  // namespace

// A raw futex rather than std::atomic::wait, which has no timed form. libstdc++'s notify_all
// would not wake this wait either: it skips the system call when its own books show no waiter.
void WaitOnWord(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs) noexcept {
  if (deadlineNs == kNoDeadlineNs) {
    syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    return;
  }
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, the clock of MonotonicNowNs:
  // an interrupted wait resumes towards the same deadline.
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000);
  syscall(SYS_futex, Address(word), FUTEX_WAIT_BITSET_PRIVATE, seen, &deadline, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

void WakeWordWaiters(std::atomic<uint32_t>& word) noexcept {
  syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace KELMASDK::platform
