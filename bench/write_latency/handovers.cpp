#include "handovers.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/stamp_clock.h"

namespace kelma_bench {

LibraryWrite::LibraryWrite(LoopTiming timing, bool cueingRuns) {
  context_.exchange->newData.store(false);
  if (cueingRuns) {
    context_.cueing.telemetry.StartDraining();
  }
  consumer_ = std::thread([this, timing, cueingRuns] {
    KELMASDK::platform::UseTightTimersOnThisThread();
    KELMASDK::PacketExchange& exchange = *context_.exchange;
    _kelma_data_packet packet{};
    std::unique_lock<std::mutex> lock(exchange.updateMutex);
    // While cueing runs the loop cycles without waiting for a packet.
    const int64_t deadline = cueingRuns ? 0 : KELMASDK::platform::kNoDeadlineNs;
    while (exchange.TakeLatest(lock, packet, deadline) != KELMASDK::TakeResult::Stop) {
      taken_.fetch_add(1, std::memory_order_relaxed);
      const KELMASDK::platform::StampScale scale = KELMASDK::platform::ReadStampScale();
      context_.cueing.telemetry.DrainAtOrBefore(scale.stamp,
                                                [](const KELMASDK::StampedTelemetry&) {});
      KELMASDK::platform::SleepForNs(timing.cycleNs);
      lock.unlock();
      KELMASDK::platform::SleepForNs(timing.pauseNs);
      lock.lock();
    }
  });
}

LibraryWrite::~LibraryWrite() {
  KELMASDK::Close(context_);
  consumer_.join();
}

MutexHandover::MutexHandover(LoopTiming timing) {
  consumer_ = std::thread([this, timing] {
    KELMASDK::platform::UseTightTimersOnThisThread();
    _kelma_data_packet packet{};
    std::unique_lock<std::mutex> lock(updateMutex_);
    for (;;) {
      wakeUp_.wait(lock, [this] { return newData_ || stopRequested_; });
      if (stopRequested_) {
        return;
      }
      newData_ = false;
      std::memcpy(&packet, &slot_, sizeof(packet));
      taken_.fetch_add(1, std::memory_order_relaxed);
      KELMASDK::platform::SleepForNs(timing.cycleNs);
      lock.unlock();
      KELMASDK::platform::SleepForNs(timing.pauseNs);
      lock.lock();
    }
  });
}

MutexHandover::~MutexHandover() {
  {
    const std::lock_guard<std::mutex> guard(updateMutex_);
    stopRequested_ = true;
  }
  wakeUp_.notify_all();
  consumer_.join();
}

void MutexHandover::Write(const _kelma_data_packet& packet) {
  {
    const std::lock_guard<std::mutex> guard(updateMutex_);
    std::memcpy(&slot_, &packet, sizeof(slot_));
    newData_ = true;
  }
  wakeUp_.notify_all();
}

}  // namespace kelma_bench
