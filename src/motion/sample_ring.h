// A ring of samples under a spin flag, in the order they were pushed. A push never waits for the
// consumer and never allocates; when the ring is full the oldest sample gives way. `Key` names
// the member that orders the samples in time.
#pragma once

#include <cstdint>

#include "platform/cpu_hints.h"
#include "platform/spin_flag.h"

namespace KELMASDK {

template <typename Sample, auto Key, uint32_t Capacity = 256>
class SampleRing {
 public:
  static constexpr uint32_t kCapacity = Capacity;

  // Returns whether the consumer takes samples every cycle of its own accord (see
  // StartDraining): then the push needs no wake-up.
  bool Push(const Sample& sample) noexcept {
    Acquire();
    if (count_ == kCapacity) {
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    ring_[(head_ + count_) % kCapacity] = sample;
    ++count_;
    ++pushed_;
    // The consumer does not touch the next free slot: fetched now, it is in this core's cache
    // when the next push comes, instead of a miss within that push.
    platform::PrefetchForWrite(&ring_[(head_ + count_) % kCapacity]);
    const bool draining = draining_;
    Release();
    return draining;
  }

  // The consumer says that it takes samples every cycle until StopDraining. Both are read and
  // written under the flag, so that a push either sees the mark cleared (and wakes the consumer)
  // or is counted before the consumer clears it (and StopDraining says so).
  void StartDraining() noexcept {
    Acquire();
    draining_ = true;
    Release();
  }
  // Clears the mark; true when nothing was pushed since the consumer's count `seen` (of Pushed),
  // false when a push may have relied on the mark: the consumer then has a sample to look at.
  bool StopDraining(uint64_t seen) noexcept {
    Acquire();
    draining_ = false;
    const bool quiet = pushed_ == seen;
    Release();
    return quiet;
  }

  // Takes the oldest sample when its key is at or before `limit`.
  template <typename Limit>
  bool PopAtOrBefore(Limit limit, Sample& sample) noexcept {
    Acquire();
    const bool due = count_ != 0 && ring_[head_].*Key <= limit;
    if (due) {
      sample = ring_[head_];
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    Release();
    return due;
  }

  // Hands every sample whose key is at or before `limit` to `take`, oldest first, under one
  // acquisition of the flag.
  template <typename Limit, typename Take>
  void DrainAtOrBefore(Limit limit, Take&& take) noexcept {
    Acquire();
    while (count_ != 0 && ring_[head_].*Key <= limit) {
      take(ring_[head_]);
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    Release();
  }

  // A copy of the oldest sample; false when there is none.
  bool Oldest(Sample& sample) noexcept {
    Acquire();
    const bool any = count_ != 0;
    if (any) {
      sample = ring_[head_];
    }
    Release();
    return any;
  }

  // Samples pushed since the ring was made, whether taken, dropped or cleared since.
  uint64_t Pushed() noexcept {
    Acquire();
    const uint64_t pushed = pushed_;
    Release();
    return pushed;
  }

  void Clear() noexcept {
    Acquire();
    head_ = 0;
    count_ = 0;
    Release();
  }

 private:
  void Acquire() noexcept { lock_.Acquire(); }
  void Release() noexcept { lock_.Release(); }

  platform::SpinFlag lock_;
  uint32_t head_ = 0;  // guarded by lock_
  uint32_t count_ = 0;
  uint64_t pushed_ = 0;
  bool draining_ = false;
  Sample ring_[kCapacity];
};

}  // namespace KELMASDK
