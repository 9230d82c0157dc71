// Motion cueing of a KELMA object: the host's calls, and the stage of the update loop that
// adds the cueing pose to each cycle's packet copy.
#pragma once

#include <cstdint>

#include "engine/client_context.h"
#include "engine/cycle_link.h"
#include "engine/cycle_stage.h"
#include "motion/cueing_runner.h"

namespace KELMASDK {

// Host threads. WriteTelemetry never waits and allocates nothing; -1 and nothing taken for a
// null pointer, a wrong size or an unusable value. SetCueing logs the field it refuses.
int WriteTelemetry(ClientContext& context, const kelma_telemetry* telemetry) noexcept;
int GetPose(const ClientContext& context, kelma_pose* pose) noexcept;
int SetCueing(ClientContext& context, const kelma_cueing* parameters);
int GetCueing(const ClientContext& context, kelma_cueing* parameters) noexcept;
int StopCueing(ClientContext& context) noexcept;
uint64_t GetCueingClamps(const ClientContext& context) noexcept;

// The cueing stage of the update loop: after the watchdog, before the recorder and the send.
// While its filters move it wants every cycle (the pause then sets the rate); otherwise it asks
// for none, so that an idle loop never wakes. Every loop starts from rest.
class CueingStage final : public CycleStage {
 public:
  CueingStage(ClientContext& context, const CycleLink& link) noexcept;

  void LoopStarted(int64_t nowNs, LoopStart why) override;
  int64_t NextDeadlineNs() const noexcept override;
  bool DeadlinePassed(int64_t /*nowNs*/) override { return running_; }
  // Takes the profile's cueing section the cycle carries, as SetCueing takes the host's.
  // Advances the filters to the cycle's start and adds their pose to the packet copy (flagged
  // recording::kFlagCueing, with the telemetry and the cueing pose for the recorder); then
  // publishes the pose the copy sends, for GetPose.
  void Run(Cycle& cycle) override;
  void LoopEnded() noexcept override;

  // The filters move: the loop runs a cycle every time without waiting for a packet.
  bool Runs() const noexcept { return running_; }
  // Before the limits and mixing: advances the filters to `nowNs` and adds their cue, shaped by
  // `shaping`, to the cycle's packet copy, placed for the link's model; `shown` gets the cue as
  // it is (the pose in the frame of docs/cueing.md, for GetPose). A park stops the filters; after
  // it they start from rest. True when the filters ran in this cycle.
  // `nowNs` is the cycle's start; the filters are advanced to the moment the telemetry is taken
  // (atNs, the filters' own time), so that every sample written before it is in the pose sent.
  bool Apply(_kelma_data_packet& packet, _kelma_data_packet& shown, const CueShaping& shaping,
             int64_t nowNs, int64_t& atNs) noexcept;
  // The telemetry the filters hold and their pose (rad, m), for the recording.
  void Recorded(float telemetry[8], float pose[6]) const noexcept;
  // The pose the cycle's packet copy sends, for GetPose: its pose inputs within -1..1 in the
  // workspace's units, 0 when driven to the origin; a copy that moves nothing changes nothing.
  // `edges`: the channels whose cue is at its workspace edge (KELMA_POSE_EDGE_*).
  void Publish(const _kelma_data_packet& packet, int64_t nowNs, uint32_t edges) noexcept;

 private:
  void TakeParameters() noexcept;
  // Running: the loop cycles of its own accord, and the telemetry ring says so to host threads,
  // whose samples then need no wake-up.
  void StartRunning() noexcept;
  void StopRunning(uint64_t pushedSeen) noexcept;
  // Moves the host threads' telemetry written before now into `pending_`, each sample at the
  // monotonic time its stamp stands for.
  // Returns the moment the samples were taken at, on the monotonic clock.
  int64_t TakeTelemetry() noexcept;
  void DropTelemetry() noexcept;

  ClientContext& context_;
  const CycleLink& link_;
  CueingRunner runner_;
  CueingQueue pending_;
  uint32_t parametersSeen_ = 0;
  // The telemetry ring's push count when the last cycle looked.
  uint64_t pushedSeen_ = 0;
  // The start of the last cycle this stage ran in.
  int64_t lastCycleNs_ = 0;
  bool running_ = false;
};

}  // namespace KELMASDK
