// The safety stage: the limiter on the actuator targets after the mixing and before the send,
// and the software stop's ramp to the origin, its hold and its gentle resume. It runs right
// after the mixing stage: it takes the settings (the host's, or a profile's from the cycle) and
// the stop wish, shapes Cycle::mixed and leaves the send its decision in Cycle::safety.
#pragma once

#include <array>
#include <cstdint>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"
#include "motion/motion_modes.h"
#include "motion/safety_limiter.h"
#include "protocol/wire_format.h"

namespace KELMASDK {

class SafetyStage final : public CycleStage {
 public:
  explicit SafetyStage(ClientContext& context) noexcept;
  ~SafetyStage() override;

  // The start-up leaves the seat at its origin: the limiter starts there.
  void LoopStarted(int64_t nowNs, LoopStart why) override;
  // Every cycle while the limiter chases, the stop ramps or the resume runs, or a stop wish
  // has not been acted on; never otherwise.
  int64_t NextDeadlineNs() const noexcept override;
  bool DeadlinePassed(int64_t nowNs) override;
  // Takes new settings and the stop wish, shapes the mixed targets; flags the cycle.
  void Run(Cycle& cycle) override;
  // Logs what the cycle ended (episodes of cuts, the stop's steps).
  void Finish(Cycle& cycle) override;
  void LoopEnded() noexcept override;

 private:
  // Shapes axis1 to axis6 of the mixed packet. `actuators`: the targets the link sends (0 for
  // a model without targets, or no unit); `origin`: the model's origin; `finite`: the values
  // are numbers (else the cycle sends nothing and nothing changes); `originMode`: the cycle
  // would send the origin. A Ramp's targets and its speeds (the origin ones) are finite.
  SafetyAction Shape(_kelma_data_packet& packet, int actuators, const ActuatorTargets& origin,
                     bool finite, bool originMode) noexcept;
  enum class Phase { Normal, Parking, Held, Resuming };
  // Cycles in which any limit cut one actuator, until half a second passes without a cut.
  struct Episode {
    bool active = false;
    uint32_t cycles = 0;
    uint32_t kinds = 0;  // bit per SafetyCut
    float largest = 0;
    int64_t startNs = 0;
    int64_t lastCutNs = 0;
    // Logged after a second while it goes on; then not again at its end.
    bool reported = false;
  };

  void TakeSettings() noexcept;
  // Tells the phase as the stop state (kelma_seat_get_stop_state).
  void Publish() noexcept;
  // Enters the phase; `publish` false leaves telling the stop state to Finish (a ramp's last
  // cycle is HELD only once its command is sent).
  void Enter(Phase phase, bool publish = true) noexcept;
  void Count(const SafetyCuts& cuts, int actuators) noexcept;
  // Recording and report flags of the cycle that the send learns.
  void AddFlags(uint16_t flags) noexcept;
  // Logs the episodes that ended by `nowNs` or have gone on for a second; the earliest time
  // one will, or kNoDeadlineNs.
  void LogEpisodes(int64_t nowNs);
  int64_t EpisodeDeadlineNs() const noexcept;
  bool Busy() const noexcept;

  ClientContext& context_;
  SafetyShared& shared_;
  // The cycle being shaped, for its flags.
  Cycle* cycle_ = nullptr;
  uint32_t settingsSeen_ = 0;
  bool on_ = false;
  float stopTime_ = kDefaultStopTime;
  SafetyBounds limits_;
  SafetyBounds ramp_;
  SafetyLimiter limiter_;
  Phase phase_ = Phase::Normal;
  bool phaseLogged_ = true;
  bool fresh_ = true;
  bool planned_ = false;
  int64_t cycleNs_ = 0;
  int64_t lastNs_ = 0;
  std::array<Episode, 6> episodes_{};
};

}  // namespace KELMASDK
