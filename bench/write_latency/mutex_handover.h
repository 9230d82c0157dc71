// The obvious hand-over, as the baseline: the slot is guarded by the mutex that the update
// thread holds for its whole cycle, and the writer notifies a condition variable. A Write then
// waits for any running cycle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "kelma.h"

namespace kelma_bench {

class MutexHandover {
 public:
  void Write(const _kelma_data_packet& packet);
  std::mutex& UpdateMutex() noexcept { return updateMutex_; }
  // Takes packets as the update thread would, until Stop; counts them in `taken`.
  void Consume(std::atomic<uint64_t>& taken);
  void Stop();

 private:
  std::mutex updateMutex_;
  std::condition_variable wakeUp_;
  _kelma_data_packet slot_{};
  bool newData_ = false;
  bool stopRequested_ = false;
};

}  // namespace kelma_bench
