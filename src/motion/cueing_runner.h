// Motion cueing on the update thread: takes the time-stamped telemetry, advances the washout
// filters on their fixed step grid to the cycle's time, and maps the pose into the workspace.
#pragma once

#include <cstdint>

#include "kelma.h"
#include "motion/cue_placement.h"
#include "motion/cue_shaping.h"
#include "motion/cueing_filter.h"
#include "motion/cueing_modes.h"
#include "motion/cueing_queue.h"
#include "motion/workspace_edge.h"
#include "protocol/controller_models.h"

namespace KELMASDK {

// How fast a changed workspace of surge, sway or heave moves while cueing runs, in m/s.
inline constexpr double kWorkspaceSpeed = 0.02;

class CueingRunner {
 public:
  CueingRunner() noexcept;

  // New parameters (already checked). While moving (`ramp`), a changed workspace moves towards
  // its new size no faster than the tilt-rate limit (angles) or kWorkspaceSpeed (displacements),
  // so that an output resting at its edge moves no faster either; otherwise at once.
  void Configure(const kelma_cueing& parameters, bool ramp) noexcept;
  // At rest at the origin, with no telemetry held; the first step begins at `startNs`.
  void Restart(int64_t startNs) noexcept;
  // Steps the filters up to `nowNs`, each step with the latest sample written at or before its
  // end, and from the last step boundary on to `nowNs` itself (the part of a step) with the latest
  // sample written at or before `nowNs`: the output is the filters' at `nowNs` with every sample
  // written up to then. With `washOut` the samples are dropped and the filters run
  // on rest input. A stall of more than a second is skipped (the filters hold), so that a
  // cycle's work stays bounded.
  void AdvanceTo(int64_t nowNs, CueingQueue& queue, bool washOut) noexcept;

  // The owner's shaping for the steps that follow (identity until set).
  void Shape(const CueShaping& shaping) noexcept { shaping_ = shaping; }

  // Adds the cue to the packet's pose inputs (the host's pose inputs are effects on top), placed
  // for the model's mixing (PlaceCue). The cue is the pose scaled into the workspace, shaped, and
  // through the soft edge at every step. Returns the channels at their edge (bit i for channel i,
  // as KELMA_POSE_EDGE_* order them).
  uint32_t AddTo(_kelma_data_packet& packet, const ControllerModel* model) const noexcept;
  // The cue in pose inputs (shaped, within the edge) at the last AdvanceTo's moment.
  CuePose Cue() const noexcept;
  // The channels at their edge at the last AdvanceTo's moment.
  uint32_t AtEdge() const noexcept;
  // The moment the filters stand at: that of the last AdvanceTo.
  int64_t FiltersNs() const noexcept { return outputNs_; }
  // The angle or displacement that pose input 1 stands for, this moment.
  double Workspace(int channel) const noexcept { return workspace_[channel]; }

  // The filters at the moment of the last AdvanceTo (the pose sent).
  const CueingFilter& Filter() const noexcept { return output_; }
  // The telemetry the filters hold: accelX .. attitudePitch, as kelma_telemetry orders them.
  void HeldTelemetry(float out[8]) const noexcept;
  // The time the filters have reached (a step boundary at or before the last AdvanceTo).
  int64_t ReachedNs() const noexcept { return nextStepNs_; }

 private:
  void RampWorkspace() noexcept;

  // The filters on the step grid, and advanced on from there to the last AdvanceTo's moment.
  CueingFilter filter_;
  CueingFilter output_;
  CueingInput held_;
  CueShaping shaping_;
  // The soft edge of each channel on the step grid, and advanced on as the output is.
  WorkspaceEdge edges_[kCueingChannels];
  WorkspaceEdge outputEdges_[kCueingChannels];
  int64_t nextStepNs_ = 0;
  int64_t outputNs_ = 0;
  double workspace_[kCueingChannels] = {};
  double workspaceTarget_[kCueingChannels] = {};
  // The most the workspace moves in one step.
  double workspaceStep_[kCueingChannels] = {};
};

// One step of `stepS` of each channel's soft edge, from the filters' pose scaled into `workspace`
// and shaped: the cue in pose inputs.
void StepCueEdges(const CueingFilter& filter, const double workspace[kCueingChannels],
                  const CueShaping& shaping, WorkspaceEdge edges[kCueingChannels],
                  double stepS) noexcept;

// The packet's pose input of a channel.
float& PoseInputOf(_kelma_data_packet& packet, int channel) noexcept;
float PoseInputOf(const _kelma_data_packet& packet, int channel) noexcept;

// True when every value of the telemetry may be used: finite and within 1000 m/s^2, 100 rad/s
// and 4 rad.
bool UsableTelemetry(const kelma_telemetry& telemetry) noexcept;

}  // namespace KELMASDK
