#include "motion/cueing_runner.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr int64_t kMaxCatchUpNs = 1'000'000'000;
constexpr double kStepS = static_cast<double>(kCueingStepNs) * 1e-9;
constexpr float kMaxAccel = 1000.0F;
constexpr float kMaxRate = 100.0F;
constexpr float kMaxAttitude = 4.0F;

double Flushed(float value) noexcept {
  return std::fabs(value) < FLT_MIN ? 0.0 : static_cast<double>(value);
}

bool Within(float value, float limit) noexcept {
  return std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace

CueingRunner::CueingRunner() noexcept { Configure(DefaultCueing(), false); }

void CueingRunner::Configure(const kelma_cueing& parameters, bool ramp) noexcept {
  filter_.Configure(parameters);
  output_.Configure(parameters);
  for (int i = 0; i < kCueingChannels; ++i) {
    workspaceTarget_[i] = parameters.workspace[i];
    if (!ramp) {
      workspace_[i] = workspaceTarget_[i];
    }
    const double speed = i < kSurge ? double{parameters.tiltRateLimit} : kWorkspaceSpeed;
    workspaceStep_[i] = speed * kStepS;
  }
}

void CueingRunner::Restart(int64_t startNs) noexcept {
  filter_.Reset();
  output_ = filter_;
  held_ = CueingInput{};
  for (int i = 0; i < kCueingChannels; ++i) {
    edges_[i].Reset();
    outputEdges_[i] = edges_[i];
  }
  nextStepNs_ = startNs;
  outputNs_ = startNs;
}

void StepCueEdges(const CueingFilter& filter, const double workspace[kCueingChannels],
                  const CueShaping& shaping, WorkspaceEdge edges[kCueingChannels],
                  double stepS) noexcept {
  for (int i = 0; i < kCueingChannels; ++i) {
    const double deceleration =
        (i < kSurge ? kEdgeDecelerationRotation : kEdgeDecelerationTranslation) / workspace[i];
    const double limit = std::clamp(shaping.limit[i], 0.0, 1.0);
    const double input = shaping.scale[i] * filter.Pose(i) / workspace[i];
    if (limit > 0.0) {
      edges[i].Step(input, limit, deceleration, stepS);
    } else {
      edges[i].Reset();
    }
  }
}

void CueingRunner::RampWorkspace() noexcept {
  for (int i = 0; i < kCueingChannels; ++i) {
    workspace_[i] +=
        std::clamp(workspaceTarget_[i] - workspace_[i], -workspaceStep_[i], workspaceStep_[i]);
  }
}

void CueingRunner::AdvanceTo(int64_t nowNs, CueingQueue& queue, bool washOut) noexcept {
  if (nowNs - nextStepNs_ > kMaxCatchUpNs) {
    nextStepNs_ = nowNs - kMaxCatchUpNs;
  }
  if (washOut) {
    held_ = CueingInput{};
  }
  const auto hold = [&](int64_t untilNs) {
    TimedCueingInput sample;
    while (queue.PopAtOrBefore(untilNs, sample)) {
      if (!washOut) {
        held_ = sample.input;
      }
    }
  };
  while (nextStepNs_ + kCueingStepNs <= nowNs) {
    hold(nextStepNs_ + kCueingStepNs);
    filter_.Step(held_);
    RampWorkspace();
    StepCueEdges(filter_, workspace_, shaping_, edges_, kStepS);
    nextStepNs_ += kCueingStepNs;
  }
  // The rest of the way, on a copy: the grid goes on from its boundary, and its next step holds
  // these samples too (they were written before its end).
  hold(nowNs);
  output_ = filter_;
  std::copy(std::begin(edges_), std::end(edges_), std::begin(outputEdges_));
  if (nowNs > nextStepNs_) {
    output_.StepFor(held_, nowNs - nextStepNs_);
    StepCueEdges(output_, workspace_, shaping_, outputEdges_,
                 static_cast<double>(nowNs - nextStepNs_) * 1e-9);
  }
  outputNs_ = std::max(nowNs, nextStepNs_);
}

void CueingRunner::HeldTelemetry(float out[8]) const noexcept {
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<float>(held_.accel[i]);
    out[3 + i] = static_cast<float>(held_.rate[i]);
  }
  out[6] = static_cast<float>(held_.attitude[0]);
  out[7] = static_cast<float>(held_.attitude[1]);
}

CuePose CueingRunner::Cue() const noexcept {
  CuePose cue;
  for (int i = 0; i < kCueingChannels; ++i) {
    cue.value[i] = outputEdges_[i].Value();
  }
  return cue;
}

uint32_t CueingRunner::AtEdge() const noexcept {
  uint32_t channels = 0;
  for (int i = 0; i < kCueingChannels; ++i) {
    if (outputEdges_[i].AtEdge()) {
      channels |= 1U << i;
    }
  }
  return channels;
}

uint32_t CueingRunner::AddTo(_kelma_data_packet& packet,
                             const ControllerModel* model) const noexcept {
  PlaceCue(packet, Cue(), model);
  return AtEdge();
}

float& PoseInputOf(_kelma_data_packet& packet, int channel) noexcept {
  switch (channel) {
    case kRoll:
      return packet.roll;
    case kPitch:
      return packet.pitch;
    case kYaw:
      return packet.yaw;
    case kSurge:
      return packet.surge;
    case kSway:
      return packet.sway;
    default:
      return packet.heave;
  }
}

float PoseInputOf(const _kelma_data_packet& packet, int channel) noexcept {
  return PoseInputOf(const_cast<_kelma_data_packet&>(packet), channel);
}

CueingInput InputOf(const float values[kTelemetryValues]) noexcept {
  CueingInput in;
  for (int i = 0; i < 3; ++i) {
    in.accel[i] = Flushed(values[i]);
    in.rate[i] = Flushed(values[3 + i]);
  }
  in.attitude[0] = Flushed(values[6]);
  in.attitude[1] = Flushed(values[7]);
  return in;
}

bool UsableTelemetry(const kelma_telemetry& t) noexcept {
  return t.flags == 0 && Within(t.accelX, kMaxAccel) && Within(t.accelY, kMaxAccel) &&
         Within(t.accelZ, kMaxAccel) && Within(t.rateRoll, kMaxRate) &&
         Within(t.ratePitch, kMaxRate) && Within(t.rateYaw, kMaxRate) &&
         Within(t.attitudeRoll, kMaxAttitude) && Within(t.attitudePitch, kMaxAttitude);
}

}  // namespace KELMASDK
