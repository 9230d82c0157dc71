// The host watchdog: parks the seat when the host stops writing, and the gentle resume after a
// park or a reconnection. The first stage of the cycle; host threads read only `parked`.
#pragma once

#include <cstdint>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"

namespace KELMASDK {

// What origin mode sends for speed and acceleration; also what the gentle resume sends.
inline constexpr float kOriginSpeed = 0.4F;
inline constexpr float kOriginAccel = 0.1F;
// How long the gentle resume lasts.
inline constexpr int64_t kGentleResumeNs = 1'000'000'000;

// True when the cycle drives the seat to its origin: the host's origin mode, or a park. The
// host's own flag is never changed by a park.
bool DrivenToOrigin(const ClientContext& context) noexcept;
// The cycle has written its origin command (serial) or message (LAN): a park that has begun
// shows from now on (IsParked), and is logged.
void OriginWritten(ClientContext& context);

// The update thread ends without its loop's end (a failure): IsParked no longer tells a park.
void ForgetPark(WatchdogRecord& record) noexcept;

// The gentle resume's speeds and accelerations in place of the packet's own (the send applies
// it to a cycle flagged recording::kFlagGentleResume).
void SoftenSpeeds(_kelma_data_packet& packet) noexcept;

// The time-out counts from the latest of: the loop's start (a host that wrote before the
// start-up is not parked at once), the arming, and the first time the update thread saw the
// write count move after a Write (when it takes a packet, when a deadline passes, at the end of
// each cycle). The park's cycle sends what origin mode sends and is flagged kFlagParked; the
// gentle resume lasts a second and its cycles are flagged kFlagGentleResume.
class HostWatchdog final : public CycleStage {
 public:
  explicit HostWatchdog(ClientContext& context) noexcept : context_(context) {}

  // A reconnection's loop starts with the gentle resume.
  void LoopStarted(int64_t nowNs, LoopStart why) override;
  // The park, or the end of a gentle resume; none while neither is due (the watchdog off, or
  // parked already, and no gentle resume).
  int64_t NextDeadlineNs() const noexcept override;
  // False for a wake that only asked for a new deadline (a new time-out): no Write and no origin
  // mode change came since the last wake with new data. The first wake of a loop wants a cycle.
  bool CycleWanted() override;
  // A Write since the park began ends it, with the gentle resume.
  void PacketTaken(int64_t nowNs) override;
  // True when a cycle is to run with the latest packet: the park begins, or the gentle resume
  // has ended.
  bool DeadlinePassed(int64_t nowNs) override;
  // Flags the cycle parked or gently resuming. While armed, sets when the cycle's status reads
  // give up (Cycle::replyDeadlineNs), and marks the cycle under way for IsReady.
  void Run(Cycle& cycle) override;
  // A Write during the cycle counts from its end; the cycle is over.
  void Finish(Cycle& cycle) override;
  // A park ends with the loop, silently.
  void LoopEnded() noexcept override;

  // True while the gentle resume lasts.
  bool Softens(int64_t nowNs) const noexcept;

 private:
  // Reads the write count; when it moved, a Write came since the last look: now.
  void SeeWrites(int64_t nowNs) noexcept;
  int64_t QuietSinceNs() const noexcept;

  ClientContext& context_;
  WatchdogRecord& record_ = context_.watchdog;
  int64_t loopStartNs_ = 0;
  int64_t gentleUntilNs_ = 0;
  uint64_t writesAtPark_ = 0;
  uint64_t writesSeen_ = 0;
  int64_t writeSeenNs_ = 0;
  // What the host had done by the last wake with new data (CycleWanted).
  bool firstWake_ = true;
  uint64_t writesAtWake_ = 0;
  uint64_t modesAtWake_ = 0;
};

// The gentle resume's speeds on a cycle flagged so: after the recorder has taken the packet as
// the host wrote it, before the mixing.
class GentleResumeStage final : public CycleStage {
 public:
  void Run(Cycle& cycle) override;
};

}  // namespace KELMASDK
