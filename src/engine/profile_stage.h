// The profile stage of the cycle: the active profile on the host's pose inputs (before cueing and
// the send), its map of the mixed targets for the send, and the live check of its file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"
#include "kelma.h"
#include "platform/profile_file.h"
#include "profile/profile_filter.h"

namespace KELMASDK {

// A profile's cueing section as the cueing calls take it.
kelma_cueing CueingParametersOf(const profile::CueingSettings& settings) noexcept;

// How often the active file's stamp is looked at.
inline constexpr int64_t kProfileCheckNs = 1'000'000'000;

class ProfileStage final : public CycleStage {
 public:
  explicit ProfileStage(ClientContext& context) noexcept : context_(context) {}

  void LoopStarted(int64_t nowNs, LoopStart why) override;
  // Now while a profile is handed over or the filter is still moving (every cycle), else the
  // next check of the file, else never (no profile: the loop never wakes for it).
  int64_t NextDeadlineNs() const noexcept override;
  bool DeadlinePassed(int64_t nowNs) override;
  void Run(Cycle& cycle) override;
  void LoopEnded() noexcept override;

  // The recording's identity of the active profile; 0 for none.
  uint32_t Identity() const noexcept { return identity_; }

 private:
  void TakeHandedOver();
  // Switches to the reading's profile when it is valid; a refused one changes nothing.
  void Apply(const ProfileLoad& load);
  // A profile's cueing section, through SetCueing.
  void ApplyCueing(const profile::CueingSettings& settings);
  void ApplySafety(const profile::SafetySettings& settings);
  // Looks at the file's stamp if its time has come; reads and applies an edit.
  void CheckFile(int64_t nowNs);
  void PublishTargetMap() noexcept;

  ClientContext& context_;
  profile::ProfileFilter filter_;
  // The file watched; empty for none.
  std::string path_;
  platform::FileStamp stamp_;
  uint32_t identity_ = 0;
  int64_t nextCheckNs_ = 0;
  int64_t lastCycleNs_ = 0;
  bool haveLastCycle_ = false;
};

}  // namespace KELMASDK
