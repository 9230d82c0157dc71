// The profile stage of the cycle: the active profile on the host's pose inputs (before cueing and
// the mixing), its map of the mixed targets and its cueing and safety sections for the stages
// after it (in the cycle), and the live check of its file (looked at and read with the update
// mutex released; only the finished reading is applied under it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/client_context.h"
#include "engine/cycle_stage.h"
#include "engine/profile_source.h"
#include "kelma.h"
#include "motion/target_map.h"
#include "platform/profile_file.h"
#include "profile/profile_filter.h"

namespace KELMASDK {

// A profile's cueing section as the cueing calls take it.
kelma_cueing CueingParametersOf(const profile::CueingSettings& settings) noexcept;
// A profile's safety section as the safety calls take it.
kelma_safety SafetySettingsOf(const profile::SafetySettings& settings) noexcept;

// How often the active file's stamp is looked at.
inline constexpr int64_t kProfileCheckNs = 1'000'000'000;

class ProfileStage final : public CycleStage {
 public:
  explicit ProfileStage(ClientContext& context) noexcept : context_(context) {}

  void LoopStarted(int64_t nowNs, LoopStart why) override;
  // Now while a profile is handed over, an edit has been read or the filter is still moving
  // (every cycle), else never (no profile: the loop never wakes for it).
  int64_t NextDeadlineNs() const noexcept override;
  // The next check of the file's stamp; never without a file.
  int64_t NextLookNs() const noexcept override;
  // Looks at the file's stamp; reads and parses an edit, for DeadlinePassed or Run to apply.
  void Look(int64_t nowNs) override;
  bool DeadlinePassed(int64_t nowNs) override;
  void Run(Cycle& cycle) override;
  void LoopEnded() noexcept override;

  // The recording's identity of the active profile; 0 for none.
  uint32_t Identity() const noexcept { return identity_; }

 private:
  void TakeHandedOver();
  // Switches to the reading's profile when it is valid; a refused one changes nothing.
  void Apply(const ProfileLoad& load);
  // Applies the edit that Look read, if any.
  void ApplyEdit();
  // The filter's map of the mixed targets; null for the identity.
  const TargetMap* TargetMapNow() noexcept;

  ClientContext& context_;
  // The edit Look read, not yet applied.
  std::optional<ProfileLoad> edit_;
  // The cueing section of the profile switched to, for the next cycle's cueing stage.
  std::optional<kelma_cueing> cueing_;
  // The safety section of the profile switched to, for the next cycle's safety stage.
  std::optional<kelma_safety> safety_;
  TargetMap targetMap_;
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
