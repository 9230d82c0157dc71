// A reader of a seat's cycle reports on a thread of its own, as a host's dashboard would poll
// them: it collects every report, in order, until it is stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kelma.h"

namespace KELMASDK::test_support {

class CycleReader {
 public:
  // `read` is kelma_seat_read_cycles or the engine's own reader, bound to the seat.
  using ReadFunction = std::function<int(kelma_cycle_report*, int)>;

  explicit CycleReader(ReadFunction read,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(1))
      : read_(std::move(read)), pause_(pause), thread_([this] { Run(); }) {}
  ~CycleReader() { Stop(); }
  CycleReader(const CycleReader&) = delete;
  CycleReader& operator=(const CycleReader&) = delete;

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  // The reports so far; after Stop, all of them that the reader took.
  std::vector<kelma_cycle_report> Reports() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
  }
  std::size_t Count() const {
    const std::lock_guard<std::mutex> guard(mutex_);
    return reports_.size();
  }
  // Reads what is left (after the seat has closed) on the calling thread.
  void Drain() {
    while (TakeOnce() > 0) {
    }
  }

 private:
  int TakeOnce() {
    kelma_cycle_report batch[64];
    batch[0].size = sizeof(kelma_cycle_report);
    const int count = read_(batch, 64);
    if (count > 0) {
      const std::lock_guard<std::mutex> guard(mutex_);
      reports_.insert(reports_.end(), batch, batch + count);
    }
    return count;
  }
  void Run() {
    while (!stop_.load()) {
      TakeOnce();
      std::this_thread::sleep_for(pause_);
    }
  }

  ReadFunction read_;
  std::chrono::milliseconds pause_;
  mutable std::mutex mutex_;
  std::vector<kelma_cycle_report> reports_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace KELMASDK::test_support
