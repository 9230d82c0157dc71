// The report stage of the cycle: after the send, one kelma_cycle_report of what the cycle sent
// goes into the seat's ring (engine/cycle_reports.h); when a loop starts, the seat it drives is
// published for kelma_seat_get_info, and cleared when the loop ends.
#pragma once

#include <cstdint>

#include "engine/client_context.h"
#include "engine/cycle_link.h"
#include "engine/cycle_stage.h"

namespace KELMASDK {

class ReportStage final : public CycleStage {
 public:
  // Made once per run of the update thread: its counters count from that run's start.
  ReportStage(ClientContext& context, const CycleLink& link) noexcept;

  void LoopStarted(int64_t nowNs, LoopStart why) override;
  // Builds the report from the cycle's flags and the send's SentMotion, and writes it.
  void Run(Cycle& cycle) override;
  void LoopEnded() noexcept override;

 private:
  void PublishSeat() noexcept;

  ClientContext& context_;
  const CycleLink& link_;
  uint64_t cycles_ = 0;
  uint64_t parks_ = 0;
  uint64_t reconnections_ = 0;
  uint64_t clampsAtStart_ = 0;
  uint64_t safetyCutsAtStart_ = 0;
  // The last cycle drove a park.
  bool parked_ = false;
  // The speed and acceleration in force, from the last cycle that had a speed command.
  float speed_ = 0.0F;
  float accel_ = 0.0F;
};

}  // namespace KELMASDK
