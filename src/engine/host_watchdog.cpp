#include "engine/host_watchdog.h"

#include <algorithm>

#include "log/log.h"
#include "platform/wake.h"
#include "recording/recording_format.h"

namespace KELMASDK {

bool DrivenToOrigin(const ClientContext& context) noexcept {
  return context.originMode.load() || context.watchdog.parking.load();
}

void OriginWritten(ClientContext& context) {
  WatchdogRecord& record = context.watchdog;
  if (record.parking.load() && !record.parked.load()) {
    record.parked.store(true);
    Debug::Log("The host has stopped sending motion; the KELMA is parked.");
  }
}

void ForgetPark(WatchdogRecord& record) noexcept { record.parked.store(false); }

void SoftenSpeeds(_kelma_data_packet& packet) noexcept {
  packet.speedAxis123 = packet.speedAxis4 = kOriginSpeed;
  packet.accelAxis123 = packet.accelAxis4 = kOriginAccel;
}

void HostWatchdog::LoopStarted(int64_t nowNs, LoopStart why) {
  loopStartNs_ = nowNs;
  firstWake_ = true;
  writesSeen_ = record_.writes.load(std::memory_order_acquire);
  if (why == LoopStart::Reconnected) {
    gentleUntilNs_ = nowNs + kGentleResumeNs;
  }
}

void HostWatchdog::SeeWrites(int64_t nowNs) noexcept {
  const uint64_t writes = record_.writes.load(std::memory_order_acquire);
  if (writes != writesSeen_) {
    writesSeen_ = writes;
    writeSeenNs_ = nowNs;
  }
}

int64_t HostWatchdog::QuietSinceNs() const noexcept {
  return std::max({writeSeenNs_, record_.armedNs.load(), loopStartNs_});
}

int64_t HostWatchdog::NextDeadlineNs() const noexcept {
  int64_t deadline = platform::kNoDeadlineNs;
  const int32_t timeoutMs = record_.timeoutMs.load();
  if (timeoutMs != 0 && !record_.parking.load()) {
    deadline = QuietSinceNs() + int64_t{timeoutMs} * 1'000'000;
  }
  if (gentleUntilNs_ != 0) {
    deadline = std::min(deadline, gentleUntilNs_);
  }
  return deadline;
}

bool HostWatchdog::CycleWanted() {
  const uint64_t writes = record_.writes.load(std::memory_order_acquire);
  const uint64_t modes = record_.modeChanges.load(std::memory_order_acquire);
  const bool rethinkOnly = record_.changed.exchange(false) && !firstWake_ &&
                           writes == writesAtWake_ && modes == modesAtWake_;
  writesAtWake_ = writes;
  modesAtWake_ = modes;
  firstWake_ = false;
  return !rethinkOnly;
}

void HostWatchdog::PacketTaken(int64_t nowNs) {
  SeeWrites(nowNs);
  if (!record_.parking.load() || writesSeen_ == writesAtPark_) {
    // Not parked, or woken by something other than a Write (origin mode, a new time-out).
    return;
  }
  record_.parking.store(false);
  record_.parked.store(false);
  Debug::Log("Motion has resumed.");
  gentleUntilNs_ = nowNs + kGentleResumeNs;
}

bool HostWatchdog::DeadlinePassed(int64_t nowNs) {
  bool cycle = false;
  if (gentleUntilNs_ != 0 && nowNs >= gentleUntilNs_) {
    // One more cycle with the latest packet sends its own speed and acceleration.
    gentleUntilNs_ = 0;
    cycle = true;
  }
  // A Write whose count this misses counts as one after the park began, and ends it.
  SeeWrites(nowNs);
  const int32_t timeoutMs = record_.timeoutMs.load();
  if (timeoutMs != 0 && !record_.parking.load() &&
      nowNs >= QuietSinceNs() + int64_t{timeoutMs} * 1'000'000) {
    writesAtPark_ = writesSeen_;
    gentleUntilNs_ = 0;
    // Parked, and logged so, once the cycle has written the origin command (OriginWritten).
    record_.parking.store(true);
    cycle = true;
  }
  return cycle;
}

bool HostWatchdog::Softens(int64_t nowNs) const noexcept {
  return gentleUntilNs_ != 0 && nowNs < gentleUntilNs_;
}

void HostWatchdog::Run(Cycle& cycle) {
  if (record_.parking.load()) {
    cycle.flags |= recording::kFlagParked;
  }
  // While armed, the cycle's status reads give up one reply time-out after the park is due (or
  // after the cycle began, for the park's own cycle): a stuck controller cannot hold it back.
  const int32_t timeoutMs = record_.timeoutMs.load();
  cycle.replyDeadlineNs =
      timeoutMs == 0 ? platform::kNoDeadlineNs
                     : std::max(QuietSinceNs() + int64_t{timeoutMs} * 1'000'000, cycle.startNs) +
                           int64_t{kReplyTimeoutMs} * 1'000'000;
  record_.cycleStartNs.store(cycle.startNs);
  if (Softens(cycle.startNs)) {
    cycle.flags |= recording::kFlagGentleResume;
  }
}

void HostWatchdog::Finish(Cycle& cycle) {
  record_.cycleStartNs.store(0);
  SeeWrites(cycle.endNs);
}

void GentleResumeStage::Run(Cycle& cycle) {
  if ((cycle.flags & recording::kFlagGentleResume) != 0) {
    SoftenSpeeds(cycle.packet);
  }
}

void HostWatchdog::LoopEnded() noexcept {
  record_.parking.store(false);
  record_.parked.store(false);
  record_.cycleStartNs.store(0);
  gentleUntilNs_ = 0;
}

}  // namespace KELMASDK
