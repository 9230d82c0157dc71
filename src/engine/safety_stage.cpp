#include "engine/safety_stage.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/host_watchdog.h"
#include "engine/safety_operations.h"
#include "log/log.h"
#include "motion/motion_pipeline.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

// The recording's flags are the cycle report's, bit for bit.
static_assert(recording::kFlagStopParking == KELMA_CYCLE_PARKING);
static_assert(recording::kFlagSafetyCut == KELMA_CYCLE_SAFETY);
static_assert(recording::kFlagStopped == KELMA_CYCLE_STOPPED);

constexpr const char* kKindNames[kSafetyCutKinds] = {"velocity", "acceleration", "jump"};
// An episode that goes on is logged once after this long; it ends after this long without a
// cut.
constexpr int64_t kEpisodeReportNs = 1'000'000'000;
constexpr int64_t kEpisodeQuietNs = 500'000'000;

SafetyBounds BoundsOf(const kelma_safety& s) noexcept {
  SafetyBounds bounds;
  for (std::size_t i = 0; i < 6; ++i) {
    bounds.velocity[i] = s.velocity[i];
    bounds.acceleration[i] = s.acceleration[i];
    bounds.jump[i] = s.jump[i];
  }
  return bounds;
}

void PutTargets(_kelma_data_packet& p, const ActuatorTargets& t, int actuators) noexcept {
  float* fields[6] = {&p.axis1, &p.axis2, &p.axis3, &p.axis4, &p.axis5, &p.axis6};
  for (int i = 0; i < actuators; ++i) {
    *fields[i] = t[static_cast<std::size_t>(i)];
  }
}

bool AtGoal(const SafetyLimiter& limiter, const ActuatorTargets& goal, int actuators) noexcept {
  for (std::size_t i = 0; i < static_cast<std::size_t>(actuators); ++i) {
    if (limiter.Position()[i] != static_cast<double>(goal[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

SafetyStage::SafetyStage(ClientContext& context) noexcept
    : context_(context), shared_(context.safety) {
  TakeSettings();
}

SafetyStage::~SafetyStage() = default;

void SafetyStage::TakeSettings() noexcept {
  const uint32_t set = shared_.settingsSet.load(std::memory_order_acquire);
  if (set == settingsSeen_ && set != 0) {
    return;
  }
  settingsSeen_ = set;
  const kelma_safety settings = shared_.settings.Load();
  on_ = (settings.flags & KELMA_SAFETY_ON) != 0;
  stopTime_ = settings.stopTime;
  limits_ = BoundsOf(settings);
}

void SafetyStage::Enter(Phase phase, bool publish) noexcept {
  phase_ = phase;
  planned_ = false;
  phaseLogged_ = false;
  if (publish) {
    Publish();
  }
}

void SafetyStage::Publish() noexcept {
  static constexpr int32_t kStates[] = {KELMA_STOP_NONE, KELMA_STOP_PARKING, KELMA_STOP_HELD,
                                        KELMA_STOP_RESUMING};
  shared_.stopState.store(kStates[static_cast<int>(phase_)]);
}

void SafetyStage::LoopStarted(int64_t /*nowNs*/, LoopStart /*why*/) {
  // The start-up returned the seat to its origin: a ramp on the way there is over, a resume
  // starts from there afresh.
  fresh_ = true;
  planned_ = false;
  if (phase_ == Phase::Parking) {
    Enter(Phase::Held);
  }
}

bool SafetyStage::Busy() const noexcept {
  const bool wanted = shared_.stopWanted.load();
  switch (phase_) {
    case Phase::Normal:
      return wanted || (on_ && limiter_.Chasing());
    case Phase::Parking:
    case Phase::Resuming:
      return true;
    case Phase::Held:
      return !wanted;
  }
  return false;
}

int64_t SafetyStage::NextDeadlineNs() const noexcept {
  // A time already past: the next cycle follows the pause. An episode of cuts that is to be
  // logged wakes the loop without a cycle.
  return Busy() ? cycleNs_ : EpisodeDeadlineNs();
}

bool SafetyStage::DeadlinePassed(int64_t nowNs) {
  if (EpisodeDeadlineNs() <= nowNs) {
    LogEpisodes(nowNs);
  }
  return Busy();
}

void SafetyStage::Run(Cycle& cycle) {
  if (cycle.profileSafety) {
    // A profile's safety section is set as the host's own would be, and shows in GetSafety.
    if (SetSafety(context_, &*cycle.profileSafety) != 0) {
      Debug::Log("The profile's safety settings were refused; the limiter is unchanged.");
    }
  }
  TakeSettings();
  cycle_ = &cycle;
  cycleNs_ = cycle.startNs;
  const bool wanted = shared_.stopWanted.load();
  if (wanted && (phase_ == Phase::Normal || phase_ == Phase::Resuming)) {
    Enter(Phase::Parking);
  } else if (!wanted && (phase_ == Phase::Parking || phase_ == Phase::Held)) {
    Enter(Phase::Resuming);
  }
  MixedMotion& mixed = cycle.mixed;
  static constexpr ActuatorTargets kNoOrigin{};
  cycle.safety = Shape(cycle.packet, mixed.actuators,
                       mixed.model != nullptr ? mixed.model->originPose : kNoOrigin, mixed.finite,
                       mixed.toOrigin);
  // The shaped targets are what the send sends.
  mixed.targets = TargetsOf(cycle.packet);
}

SafetyAction SafetyStage::Shape(_kelma_data_packet& packet, int actuators,
                                const ActuatorTargets& origin, bool finite,
                                bool originMode) noexcept {
  double stepS = static_cast<double>(cycleNs_ - lastNs_) * 1e-9;
  if (fresh_) {
    limiter_.Reset(origin);
    fresh_ = false;
    stepS = 2 * kMaxStepS;
  }
  lastNs_ = cycleNs_;
  ActuatorTargets targets = TargetsOf(packet);
  if (cycle_ != nullptr) {
    static constexpr uint16_t kPhaseFlags[] = {
        0, recording::kFlagStopParking, recording::kFlagStopped, recording::kFlagGentleResume};
    AddFlags(kPhaseFlags[static_cast<int>(phase_)]);
  }
  switch (phase_) {
    case Phase::Parking: {
      if (actuators == 0 || AtGoal(limiter_, origin, actuators)) {
        Enter(Phase::Held);
        return SafetyAction::Hold;
      }
      if (!planned_) {
        ramp_ = ApproachBounds(limiter_, origin, actuators, stopTime_, limits_);
        planned_ = true;
      }
      ActuatorTargets goal = origin;
      limiter_.Apply(goal, actuators, stepS, ramp_);
      PutTargets(packet, goal, actuators);
      SoftenSpeeds(packet);
      if (!limiter_.Chasing()) {
        // This cycle still sends the ramp's last step: HELD is told once it has gone out.
        Enter(Phase::Held, false);
      }
      return SafetyAction::Ramp;
    }
    case Phase::Held:
      return SafetyAction::Hold;
    case Phase::Resuming:
      if (!finite || originMode || actuators == 0) {
        break;
      }
      if (!planned_) {
        ramp_ = ApproachBounds(limiter_, targets, actuators, stopTime_, limits_);
        planned_ = true;
      }
      limiter_.Apply(targets, actuators, stepS, ramp_);
      PutTargets(packet, targets, actuators);
      SoftenSpeeds(packet);
      if (!limiter_.Chasing()) {
        Enter(Phase::Normal);
      }
      return SafetyAction::Ramp;
    case Phase::Normal:
      break;
  }
  if (phase_ == Phase::Resuming) {
    // Origin mode, or nothing to move: the resume is over.
    Enter(Phase::Normal);
  }
  if (!finite || actuators == 0) {
    return SafetyAction::Send;
  }
  if (originMode) {
    limiter_.Follow(origin, actuators);
    return SafetyAction::Send;
  }
  if (!on_) {
    limiter_.Follow(targets, actuators);
    return SafetyAction::Send;
  }
  const SafetyCuts cuts = limiter_.Apply(targets, actuators, stepS, limits_);
  if (cuts.Any() || limiter_.Chasing()) {
    PutTargets(packet, targets, actuators);
  }
  Count(cuts, actuators);
  if (cuts.Any()) {
    AddFlags(recording::kFlagSafetyCut);
  }
  return SafetyAction::Send;
}

void SafetyStage::AddFlags(uint16_t flags) noexcept {
  if (cycle_ != nullptr) {
    // The cycle report takes them from the cycle, the recorder from sentFlags (it took the
    // cycle's flags before the mixing).
    cycle_->flags |= flags;
    cycle_->sentFlags |= flags;
  }
}

void SafetyStage::Count(const SafetyCuts& cuts, int actuators) noexcept {
  for (int i = 0; i < actuators; ++i) {
    uint32_t kinds = 0;
    for (int kind = 0; kind < kSafetyCutKinds; ++kind) {
      if (cuts.Has(static_cast<SafetyCut>(kind), i)) {
        kinds |= 1U << kind;
        shared_.cuts[static_cast<std::size_t>(kind * 6 + i)].fetch_add(1,
                                                                       std::memory_order_relaxed);
      }
    }
    if (kinds == 0) {
      continue;
    }
    Episode& episode = episodes_[static_cast<std::size_t>(i)];
    if (!episode.active) {
      episode = Episode{.active = true, .startNs = cycleNs_};
    }
    ++episode.cycles;
    episode.kinds |= kinds;
    episode.largest = std::max(episode.largest, cuts.size[static_cast<std::size_t>(i)]);
    episode.lastCutNs = cycleNs_;
  }
  if (cuts.Any()) {
    shared_.cutCycles.fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t SafetyStage::EpisodeDeadlineNs() const noexcept {
  int64_t deadline = platform::kNoDeadlineNs;
  for (const Episode& e : episodes_) {
    if (e.active) {
      deadline = std::min(deadline, e.lastCutNs + kEpisodeQuietNs);
      if (!e.reported) {
        deadline = std::min(deadline, e.startNs + kEpisodeReportNs);
      }
    }
  }
  return deadline;
}

void SafetyStage::LogEpisodes(int64_t nowNs) {
  for (std::size_t i = 0; i < episodes_.size(); ++i) {
    Episode& e = episodes_[i];
    if (!e.active) {
      continue;
    }
    const bool ended = nowNs - e.lastCutNs >= kEpisodeQuietNs;
    const bool due = !e.reported && nowNs - e.startNs >= kEpisodeReportNs;
    if (!ended && !due) {
      continue;
    }
    if (!e.reported) {
      std::string kinds;
      for (int kind = 0; kind < kSafetyCutKinds; ++kind) {
        if ((e.kinds >> kind & 1U) != 0) {
          kinds += (kinds.empty() ? "" : ", ") + std::string(kKindNames[kind]);
        }
      }
      char text[240];
      std::snprintf(text, sizeof(text),
                    "The safety limiter cut the target of actuator %d (%s limit) in %u cycles%s, "
                    "by up to %.3f of its range.",
                    static_cast<int>(i) + 1, kinds.c_str(), e.cycles, ended ? "" : " so far",
                    static_cast<double>(e.largest));
      Debug::LogWarning(text);
    }
    if (ended) {
      e = Episode{};
    } else {
      e.reported = true;
    }
  }
}

void SafetyStage::Finish(Cycle& /*cycle*/) {
  cycle_ = nullptr;
  Publish();
  if (EpisodeDeadlineNs() <= cycleNs_) {
    LogEpisodes(cycleNs_);
  }
  if (!phaseLogged_) {
    phaseLogged_ = true;
    switch (phase_) {
      case Phase::Parking:
        Debug::LogWarning("Software stop: the KELMA is on its way to its origin.");
        break;
      case Phase::Held:
        Debug::LogWarning(
            "Software stop: the KELMA holds at its origin and sends no motion until resumed.");
        break;
      case Phase::Resuming:
        Debug::Log("The software stop has ended; motion resumes gently.");
        break;
      case Phase::Normal:
        break;
    }
  }
}

void SafetyStage::LoopEnded() noexcept { fresh_ = true; }

}  // namespace KELMASDK
