#include "platform/wake.h"

#include <windows.h>

namespace KELMASDK::platform {
namespace {

// std::atomic<uint32_t> has the size and representation of the word it holds, which is what
// WaitOnAddress compares.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// The longest finite time-out WaitOnAddress takes; INFINITE is one more.
constexpr int64_t kLongestWaitMs = INFINITE - 1;

}  // namespace

void WaitOnWord(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs) noexcept {
  DWORD milliseconds = INFINITE;
  if (deadlineNs != kNoDeadlineNs) {
    const int64_t remainingNs = deadlineNs - MonotonicNowNs();
    if (remainingNs <= 0) {
      return;
    }
    // Rounded up, so that the wait does not end before the deadline for want of a millisecond.
    const int64_t remainingMs = (remainingNs + 999'999) / 1'000'000;
    milliseconds = static_cast<DWORD>(remainingMs < kLongestWaitMs ? remainingMs : kLongestWaitMs);
  }
  WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&word), &seen, sizeof(seen), milliseconds);
}

void WakeWordWaiters(std::atomic<uint32_t>& word) noexcept { WakeByAddressAll(&word); }

}  // namespace KELMASDK::platform
