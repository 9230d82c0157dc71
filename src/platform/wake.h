// Waiting for a 32-bit event counter to change, with or without a deadline, and waking those
// who wait for it, without a mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/clock.h"

namespace KELMASDK::platform {

// A deadline that never comes: the wait has no time limit.
inline constexpr int64_t kNoDeadlineNs = std::numeric_limits<int64_t>::max();

// The system's wait on an address (a futex on Linux, WaitOnAddress on Windows). Blocks while
// `word` holds `seen`, until WakeWordWaiters is called on it or the monotonic clock
// (MonotonicNowNs) reaches `deadlineNs`; kNoDeadlineNs waits without a time limit. It may
// return early or spuriously: the caller tests the word and the clock again. Windows ends a timed
// wait on its timer tick (1 ms to 15.6 ms, whatever the system runs at), so a deadline may be
// acted on up to a tick late there; Linux wakes within the thread's timer slack.
void WaitOnWord(const std::atomic<uint32_t>& word, uint32_t seen, int64_t deadlineNs) noexcept;

// Wakes every thread blocked in WaitOnWord on this word.
void WakeWordWaiters(std::atomic<uint32_t>& word) noexcept;

// An event counter that one side waits on and the other bumps. The waker makes its system call
// only when somebody waits, and no wake-up is lost: a waiter counts itself in (seq_cst) before it
// tests the counter a last time, and a waker bumps the counter (seq_cst) before it reads the
// number of waiters. In the single order of these four operations either the waker reads the
// count after the waiter's increment, and wakes it (the system's wait compares the word under its
// own lock, so a wake before the waiter sleeps is not lost either), or the waiter's last test
// comes after the bump and sees the new value. This part is portable code, so that the thread
// sanitizer checks it; only the blocking and the waking are the system's.
class WakeWord {
 public:
  // The value to pass to WaitForChange: read it before testing what the waker announces.
  uint32_t Read() const noexcept { return word_.load(); }

  // Returns true once the counter no longer holds `seen`, or false once the monotonic clock has
  // reached `deadlineNs` with the counter unchanged (never earlier: a system wait that ends
  // before the deadline is resumed). With kNoDeadlineNs it returns only on a change. A deadline
  // already past returns false at once, without a system call.
  bool WaitForChange(uint32_t seen, int64_t deadlineNs = kNoDeadlineNs) noexcept {
    waiters_.fetch_add(1);
    bool changed = false;
    for (;;) {
      if (word_.load() != seen) {
        changed = true;
        break;
      }
      if (deadlineNs != kNoDeadlineNs && MonotonicNowNs() >= deadlineNs) {
        break;
      }
      WaitOnWord(word_, seen, deadlineNs);
    }
    waiters_.fetch_sub(1);
    return changed;
  }

  // Advances the counter and wakes every waiter; never blocks.
  void Bump() noexcept {
    word_.fetch_add(1);
    if (waiters_.load() != 0) {
      systemWakes_.fetch_add(1, std::memory_order_relaxed);
      WakeWordWaiters(word_);
    }
  }

  // How many Bump calls found a waiter and made the system call, and how many threads wait
  // now; benchmarks and tests read them.
  uint32_t SystemWakes() const noexcept { return systemWakes_.load(std::memory_order_relaxed); }
  uint32_t Waiters() const noexcept { return waiters_.load(); }

 private:
  std::atomic<uint32_t> word_{0};
  std::atomic<uint32_t> waiters_{0};
  std::atomic<uint32_t> systemWakes_{0};
};

}  // namespace KELMASDK::platform
