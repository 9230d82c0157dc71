#include "engine/profile_stage.h"

#include <cmath>
#include <optional>

#include "engine/cueing.h"
#include "engine/profile_handover.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

profile::Pose PoseOf(const _kelma_data_packet& p) noexcept {
  return {p.roll, p.pitch, p.yaw, p.heave, p.sway, p.surge};
}

void StorePose(_kelma_data_packet& p, const profile::Pose& pose) noexcept {
  p.roll = static_cast<float>(pose[0]);
  p.pitch = static_cast<float>(pose[1]);
  p.yaw = static_cast<float>(pose[2]);
  p.heave = static_cast<float>(pose[3]);
  p.sway = static_cast<float>(pose[4]);
  p.surge = static_cast<float>(pose[5]);
}

// The profile's inputs are in the order roll, pitch, yaw, heave, sway, surge; the cue's in roll,
// pitch, yaw, surge, sway, heave.
CueShaping CueShapingOf(const profile::InputShaping& inputs) noexcept {
  constexpr std::size_t kInputOfChannel[6] = {0, 1, 2, 5, 4, 3};
  CueShaping shaping;
  for (std::size_t i = 0; i < 6; ++i) {
    shaping.scale[i] = inputs.scale[kInputOfChannel[i]];
    shaping.limit[i] = inputs.limit[kInputOfChannel[i]];
  }
  return shaping;
}

}  // namespace

kelma_cueing CueingParametersOf(const profile::CueingSettings& settings) noexcept {
  kelma_cueing c{};
  c.size = sizeof(kelma_cueing);
  const auto copy = [](const auto& from, float* to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      to[i] = static_cast<float>(from[i]);
    }
  };
  copy(settings.translationGain, c.translationGain);
  copy(settings.translationWn, c.translationWn);
  copy(settings.translationZeta, c.translationZeta);
  copy(settings.translationWb, c.translationWb);
  c.tiltGain = static_cast<float>(settings.tiltGain);
  c.tiltWn = static_cast<float>(settings.tiltWn);
  c.tiltZeta = static_cast<float>(settings.tiltZeta);
  c.tiltRateLimit = static_cast<float>(settings.tiltRateLimit);
  copy(settings.rotationGain, c.rotationGain);
  copy(settings.rotationWr, c.rotationWr);
  copy(settings.workspace, c.workspace);
  copy(settings.channelGain, c.channelGain);
  c.mode = settings.mode;
  c.perceivedHorizon = static_cast<float>(settings.perceivedHorizon);
  c.perceivedDecay = static_cast<float>(settings.perceivedDecay);
  c.perceivedEdgeShare = static_cast<float>(settings.perceivedEdgeShare);
  c.perceivedTiltEdgeTime = static_cast<float>(settings.perceivedTiltEdgeTime);
  copy(settings.perceivedOnsetGain, c.perceivedOnsetGain);
  copy(settings.perceivedCentreWn, c.perceivedCentreWn);
  copy(settings.perceivedEdgeAccel, c.perceivedEdgeAccel);
  c.perceivedMaxAccel = static_cast<float>(settings.perceivedMaxAccel);
  return c;
}

kelma_safety SafetySettingsOf(const profile::SafetySettings& settings) noexcept {
  kelma_safety s{};
  s.size = sizeof(kelma_safety);
  s.flags = settings.on ? KELMA_SAFETY_ON : 0;
  for (std::size_t i = 0; i < 6; ++i) {
    s.velocity[i] = static_cast<float>(settings.velocity[i]);
    s.acceleration[i] = static_cast<float>(settings.acceleration[i]);
    s.jump[i] = static_cast<float>(settings.jump[i]);
  }
  s.stopTime = static_cast<float>(settings.stopTime);
  return s;
}

void ProfileStage::LoopStarted(int64_t nowNs, LoopStart /*why*/) {
  haveLastCycle_ = false;
  nextCheckNs_ = nowNs + kProfileCheckNs;
  TakeHandedOver();
}

int64_t ProfileStage::NextDeadlineNs() const noexcept {
  if (context_.profiles.hasPending.load(std::memory_order_acquire) || edit_ ||
      (filter_.Active() && !filter_.Settled())) {
    return 0;
  }
  return platform::kNoDeadlineNs;
}

int64_t ProfileStage::NextLookNs() const noexcept {
  return path_.empty() ? platform::kNoDeadlineNs : nextCheckNs_;
}

bool ProfileStage::DeadlinePassed(int64_t /*nowNs*/) {
  if (context_.profiles.hasPending.load(std::memory_order_acquire)) {
    return true;
  }
  ApplyEdit();
  return context_.profiles.hasPending.load(std::memory_order_acquire) ||
         (filter_.Active() && !filter_.Settled());
}

void ProfileStage::Run(Cycle& cycle) {
  ApplyEdit();
  TakeHandedOver();
  // A switch's cueing section goes with the cycle that follows it.
  cycle.profileCueing = cueing_;
  cueing_.reset();
  cycle.profileSafety = safety_;
  safety_.reset();
  const double seconds =
      haveLastCycle_ ? static_cast<double>(cycle.startNs - lastCycleNs_) * 1e-9 : 0.0;
  lastCycleNs_ = cycle.startNs;
  haveLastCycle_ = true;
  profile::Pose pose = PoseOf(cycle.packet);
  filter_.Step(pose, seconds);
  if (!filter_.Active()) {
    // No profile: the filter only remembers the pose; the packet stays as written (and so do
    // the targets, also after the cycle that ended a blend towards no profile).
    return;
  }
  StorePose(cycle.packet, pose);
  cycle.cueShaping = CueShapingOf(filter_.Shaping());
  if (identity_ != 0) {
    cycle.flags |= recording::kFlagProfile;
    cycle.profile = identity_;
  }
  cycle.targetMap = TargetMapNow();
}

void ProfileStage::LoopEnded() noexcept { haveLastCycle_ = false; }

void ProfileStage::TakeHandedOver() {
  if (!context_.profiles.hasPending.load(std::memory_order_acquire)) {
    return;
  }
  std::optional<ProfileChoice> choice;
  {
    const std::lock_guard<std::mutex> lock(context_.profiles.mutex);
    choice.swap(context_.profiles.pending);
    context_.profiles.hasPending.store(false, std::memory_order_release);
  }
  if (!choice) {
    return;
  }
  if (choice->logWhenTaken) {
    if (choice->path.empty()) {
      Debug::Log(kNoProfileMessage);
    } else {
      LogProfileLoad(choice->path, choice->load, false);
    }
  }
  if (choice->path.empty()) {
    // No profile: the one active blends out to the packets as written; no file is watched, and
    // the cycles hold no profile's identity from here on.
    path_.clear();
    stamp_ = platform::FileStamp{};
    identity_ = 0;
    filter_.SwitchOff();
    return;
  }
  path_ = choice->path;
  stamp_ = choice->load.stamp;
  Apply(choice->load);
}

void ProfileStage::Apply(const ProfileLoad& load) {
  if (!load.profile) {
    return;
  }
  filter_.Switch(*load.profile);
  identity_ = load.identity;
  if (load.profile->cueing) {
    // For the cueing stage, which checks them as the host's own and moves to them at its own
    // limits.
    cueing_ = CueingParametersOf(*load.profile->cueing);
  }
  if (load.profile->safety) {
    // For the safety stage, which checks them as the host's own; the limiter takes them at the
    // cycle that brings them.
    safety_ = SafetySettingsOf(*load.profile->safety);
  }
}

void ProfileStage::Look(int64_t nowNs) {
  if (path_.empty() || nowNs < nextCheckNs_) {
    return;
  }
  nextCheckNs_ = nowNs + kProfileCheckNs;
  const platform::FileStamp stamp = platform::StampOf(path_);
  if (stamp == stamp_) {
    return;
  }
  stamp_ = stamp;
  // The stamp read before the bytes: an edit during the reading is read again a second later.
  edit_ = LoadProfileFile(path_);
  stamp_ = edit_->stamp;
}

void ProfileStage::ApplyEdit() {
  if (!edit_) {
    return;
  }
  const ProfileLoad load = std::move(*edit_);
  edit_.reset();
  LogProfileLoad(path_, load, filter_.Active());
  Apply(load);
}

const TargetMap* ProfileStage::TargetMapNow() noexcept {
  const profile::OutputMap map = filter_.Outputs();
  if (map.identity) {
    return nullptr;
  }
  for (std::size_t i = 0; i < profile::kActuatorOutputs; ++i) {
    targetMap_.scale[i] = static_cast<float>(map.scale[i]);
    targetMap_.offset[i] = static_cast<float>(map.offset[i]);
  }
  return &targetMap_;
}

}  // namespace KELMASDK
