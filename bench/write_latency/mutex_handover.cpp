/*
 * Hands packets over in one slot: a newer Write replaces a packet not yet taken, so Consume can
 * count fewer than were written.
 */
#include "mutex_handover.h"

#include <cstring>

namespace kelma_bench {

void MutexHandover::Write(const _kelma_data_packet& packet) {
  {
    const std::lock_guard<std::mutex> guard(updateMutex_);
    std::memcpy(&slot_, &packet, sizeof(slot_));
    newData_ = true;
  }
  wakeUp_.notify_all();
}

void MutexHandover::Consume(std::atomic<uint64_t>& taken) {
  _kelma_data_packet packet{};
  std::unique_lock<std::mutex> lock(updateMutex_);
  for (;;) {
    wakeUp_.wait(lock, [this] { return newData_ || stopRequested_; });
    // Stop wins over a pending packet, which is left uncounted.
    if (stopRequested_) {
      return;
    }
    newData_ = false;
    std::memcpy(&packet, &slot_, sizeof(packet));
    taken.fetch_add(1, std::memory_order_relaxed);
    // Let the cycle holder in, as the update thread does between its cycles.
    lock.unlock();
    lock.lock();
  }
}

void MutexHandover::Stop() {
  {
    const std::lock_guard<std::mutex> guard(updateMutex_);
    // Set under the mutex, or the notify could fall between Consume's check and its sleep.
    stopRequested_ = true;
  }
  wakeUp_.notify_all();
}

}  // namespace kelma_bench
