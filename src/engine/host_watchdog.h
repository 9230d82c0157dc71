// The host watchdog: parks the seat when the host stops writing, and the gentle resume after a
// park or a reconnection. Runs on the update thread; host threads read only `parked`.
#pragma once

#include <cstdint>

#include "engine/client_context.h"

namespace KELMASDK {

// What origin mode sends for speed and acceleration; also what the gentle resume sends.
inline constexpr float kOriginSpeed = 0.4F;
inline constexpr float kOriginAccel = 0.1F;
// How long the gentle resume lasts.
inline constexpr int64_t kGentleResumeNs = 1'000'000'000;

// True when the cycle drives the seat to its origin: the host's origin mode, or a park. The
// host's own flag is never changed by a park.
bool DrivenToOrigin(const ClientContext& context) noexcept;
// The cycle has written its origin command (serial) or packet (LAN): a park that has begun
// shows from now on (IsParked), and is logged.
void OriginWritten(ClientContext& context);

class HostWatchdog {
 public:
  explicit HostWatchdog(ClientContext& context) noexcept : context_(context) {}

  // The loop starts (after the start-up, or after a reconnection): the time-out counts from
  // now at the earliest, so that a host that wrote before the start-up is not parked at once.
  void LoopStarted(int64_t nowNs) noexcept;
  // The packet's own speed and acceleration give way to the origin ones for one second.
  void StartGentleResume(int64_t nowNs) noexcept;

  // The time to wait until when no packet comes: the park, or the end of a gentle resume;
  // platform::kNoDeadlineNs when there is neither (the watchdog off, or parked already).
  int64_t NextDeadlineNs() const noexcept;
  // A packet was taken: a Write since the park began ends it.
  void PacketTaken(int64_t nowNs);
  // The deadline passed without a packet: true when a cycle is to run with the latest packet
  // (the park begins, or the gentle resume has ended).
  bool DeadlinePassed(int64_t nowNs);
  // Before a cycle: replaces the speeds and accelerations of the cycle's packet copy with the
  // origin ones while the gentle resume lasts.
  void Soften(_kelma_data_packet& packet, int64_t nowNs) const noexcept;
  // True while the gentle resume lasts (Soften changes the packet).
  bool Softens(int64_t nowNs) const noexcept;
  // While the watchdog is armed, when the status reads of a cycle that began at `cycleStartNs`
  // give up, so that a stuck controller cannot hold the park back: one reply time-out after the
  // park would be due, or after the cycle began if that is later (the park's own cycle).
  // platform::kNoDeadlineNs while the watchdog is off.
  int64_t ReplyDeadlineNs(int64_t cycleStartNs) const noexcept;
  // The loop ends (stop, lost link): a park ends with it, silently.
  void LoopEnded() noexcept;

 private:
  int64_t QuietSinceNs() const noexcept;

  ClientContext& context_;
  int64_t loopStartNs_ = 0;
  int64_t gentleUntilNs_ = 0;
  uint64_t writesAtPark_ = 0;
};

}  // namespace KELMASDK
