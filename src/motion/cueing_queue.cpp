#include "motion/cueing_queue.h"

#include <thread>

namespace KELMASDK {

void CueingQueue::Acquire() noexcept {
  while (lock_.exchange(1, std::memory_order_acquire) != 0) {
    // Held for a copy of one sample only.
    while (lock_.load(std::memory_order_relaxed) != 0) {
      std::this_thread::yield();
    }
  }
}

void CueingQueue::Push(const TimedCueingInput& sample) noexcept {
  Acquire();
  if (count_ == kCapacity) {
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  ring_[(head_ + count_) % kCapacity] = sample;
  ++count_;
  Release();
}

bool CueingQueue::PopAtOrBefore(int64_t timeNs, TimedCueingInput& sample) noexcept {
  Acquire();
  const bool due = count_ != 0 && ring_[head_].timeNs <= timeNs;
  if (due) {
    sample = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  Release();
  return due;
}

bool CueingQueue::OldestTime(int64_t& timeNs) noexcept {
  Acquire();
  const bool any = count_ != 0;
  if (any) {
    timeNs = ring_[head_].timeNs;
  }
  Release();
  return any;
}

void CueingQueue::Clear() noexcept {
  Acquire();
  head_ = 0;
  count_ = 0;
  Release();
}

}  // namespace KELMASDK
