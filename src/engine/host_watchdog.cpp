#include "engine/host_watchdog.h"

#include <algorithm>

#include "log/log.h"
#include "platform/wake.h"

namespace KELMASDK {

bool DrivenToOrigin(const ClientContext& context) noexcept {
  return context.originMode.load() || context.parked.load();
}

void HostWatchdog::LoopStarted(int64_t nowNs) noexcept { loopStartNs_ = nowNs; }

void HostWatchdog::StartGentleResume(int64_t nowNs) noexcept {
  gentleUntilNs_ = nowNs + kGentleResumeNs;
}

int64_t HostWatchdog::QuietSinceNs() const noexcept {
  return std::max({context_.lastWriteNs.load(std::memory_order_relaxed),
                   context_.watchdogArmedNs.load(), loopStartNs_});
}

int64_t HostWatchdog::NextDeadlineNs() const noexcept {
  int64_t deadline = platform::kNoDeadlineNs;
  const int32_t timeoutMs = context_.hostTimeoutMs.load();
  if (timeoutMs != 0 && !context_.parked.load()) {
    deadline = QuietSinceNs() + int64_t{timeoutMs} * 1'000'000;
  }
  if (gentleUntilNs_ != 0) {
    deadline = std::min(deadline, gentleUntilNs_);
  }
  return deadline;
}

void HostWatchdog::PacketTaken(int64_t nowNs) {
  if (!context_.parked.load() || context_.writes.load(std::memory_order_acquire) == writesAtPark_) {
    // Not parked, or woken by something other than a Write (origin mode, a new time-out).
    return;
  }
  context_.parked.store(false);
  Debug::Log("Motion has resumed.");
  StartGentleResume(nowNs);
}

bool HostWatchdog::DeadlinePassed(int64_t nowNs) {
  bool cycle = false;
  if (gentleUntilNs_ != 0 && nowNs >= gentleUntilNs_) {
    // One more cycle with the latest packet sends its own speed and acceleration.
    gentleUntilNs_ = 0;
    cycle = true;
  }
  // The count before the time of the last Write: a Write that this test misses counts as one
  // after the park began, and ends it.
  const uint64_t writes = context_.writes.load(std::memory_order_acquire);
  const int32_t timeoutMs = context_.hostTimeoutMs.load();
  if (timeoutMs != 0 && !context_.parked.load() &&
      nowNs >= QuietSinceNs() + int64_t{timeoutMs} * 1'000'000) {
    writesAtPark_ = writes;
    gentleUntilNs_ = 0;
    context_.parked.store(true);
    Debug::Log("The host has stopped sending motion; the KELMA is parked.");
    cycle = true;
  }
  return cycle;
}

bool HostWatchdog::Softens(int64_t nowNs) const noexcept {
  return gentleUntilNs_ != 0 && nowNs < gentleUntilNs_;
}

void HostWatchdog::Soften(_kelma_data_packet& packet, int64_t nowNs) const noexcept {
  if (!Softens(nowNs)) {
    return;
  }
  packet.speedAxis123 = packet.speedAxis4 = kOriginSpeed;
  packet.accelAxis123 = packet.accelAxis4 = kOriginAccel;
}

void HostWatchdog::LoopEnded() noexcept {
  context_.parked.store(false);
  gentleUntilNs_ = 0;
}

}  // namespace KELMASDK
