// The profile's hand-over from the host's calls (and Open) to the update thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "engine/profile_source.h"
#include "motion/target_map.h"

namespace KELMASDK {

// A profile file the host or Open chose, read and checked on the host's thread.
struct ProfileChoice {
  std::string path;
  ProfileLoad load;
};

struct ProfileHandover {
  // Guards `pending` and `chosenByCall`.
  std::mutex mutex;
  // For the update thread's next cycle; hasPending tells it without the lock.
  std::optional<ProfileChoice> pending;
  std::atomic<bool> hasPending{false};
  // A LoadProfile call chose the profile during this object's life: Open leaves it.
  bool chosenByCall = false;
  // Update thread only: the map of the mixed targets that the send applies; null while they
  // pass as mixed.
  const TargetMap* targetMap = nullptr;
  TargetMap targetMapStorage;
};

}  // namespace KELMASDK
