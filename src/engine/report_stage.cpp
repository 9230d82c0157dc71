#include "engine/report_stage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

// The recording's flags are the report's lower flags, bit for bit.
static_assert(recording::kFlagOriginMode == KELMA_CYCLE_ORIGIN_MODE);
static_assert(recording::kFlagAxisProcessing == KELMA_CYCLE_AXIS_PROCESSING);
static_assert(recording::kFlagLANMode == KELMA_CYCLE_LAN);
static_assert(recording::kFlagParked == KELMA_CYCLE_PARKED);
static_assert(recording::kFlagGentleResume == KELMA_CYCLE_GENTLE_RESUME);
static_assert(recording::kFlagCueing == KELMA_CYCLE_CUEING);
static_assert(recording::kFlagProfile == KELMA_CYCLE_PROFILE);
// The cueing telemetry of a cycle is the struct's values in their order.
static_assert(offsetof(kelma_telemetry, attitudePitch) - offsetof(kelma_telemetry, accelX) ==
              7 * sizeof(float));

}  // namespace

ReportStage::ReportStage(ClientContext& context, const CycleLink& link) noexcept
    : context_(context),
      link_(link),
      clampsAtStart_(context.cueing.clamps.load(std::memory_order_relaxed)),
      safetyCutsAtStart_(context.safety.cutCycles.load(std::memory_order_relaxed)) {}

void ReportStage::PublishSeat() noexcept {
  DrivenSeat seat;
  seat.known = true;
  kelma_seat_info& info = seat.info;
  try {
    link_.DescribeSeat(info);
  } catch (...) {
    // Out of memory for a name: the seat is told without it.
  }
  context_.reports.seat.Store(seat);
}

void ReportStage::LoopStarted(int64_t /*nowNs*/, LoopStart why) {
  if (why == LoopStart::Reconnected) {
    ++reconnections_;
  }
  PublishSeat();
}

void ReportStage::LoopEnded() noexcept { context_.reports.seat.Store(DrivenSeat{}); }

void ReportStage::Run(Cycle& cycle) {
  const SentMotion& sent = cycle.sent;
  kelma_cycle_report report{};
  report.size = sizeof(kelma_cycle_report);
  report.flags = cycle.flags & recording::kKnownFlags;
  const bool parked = (cycle.flags & recording::kFlagParked) != 0;
  if (parked && !parked_) {
    ++parks_;
    report.flags |= KELMA_CYCLE_PARKING;
  }
  parked_ = parked;
  report.cycle = ++cycles_;
  report.timeNs = cycle.startNs;
  const DeviceConnection* connection = context_.links.serial.ownedConnection.get();
  report.state = connection != nullptr ? link_.OwnState().value_or(connection->state.load())
                                       : KELMA_STATE_RUNNING;
  report.link = link_.ReportedLink();
  report.pose = context_.cueing.pose.Load();
  if (sent.positionWritten) {
    report.flags |= KELMA_CYCLE_POSITION_SENT;
    report.targetCount = sent.targetCount;
    std::copy_n(sent.targets.begin(), std::min(sent.targetCount, 6), report.targets);
  }
  if (sent.speedWritten) {
    report.flags |= KELMA_CYCLE_SPEED_SENT;
  }
  if (sent.hasSpeed) {
    speed_ = sent.speed;
    accel_ = sent.accel;
  }
  report.speed = speed_;
  report.accel = accel_;
  if ((cycle.flags & recording::kFlagCueing) != 0) {
    report.flags |= KELMA_CYCLE_TELEMETRY;
    report.telemetry.size = sizeof(kelma_telemetry);
    std::memcpy(&report.telemetry.accelX, cycle.cueing, 8 * sizeof(float));
  }
  if ((cycle.flags & recording::kFlagProfile) != 0) {
    report.profile = cycle.profile;
  }
  report.clamps = context_.cueing.clamps.load(std::memory_order_relaxed) - clampsAtStart_;
  report.safetyCuts =
      context_.safety.cutCycles.load(std::memory_order_relaxed) - safetyCutsAtStart_;
  report.parks = parks_;
  report.reconnections = reconnections_;
  context_.reports.ring.Write(report);
}

}  // namespace KELMASDK
