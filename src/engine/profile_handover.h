// The profile's hand-over from the host's calls (and Open) to the update thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "engine/profile_source.h"

namespace KELMASDK {

// A profile file the host or Open chose, read and checked on the host's thread.
struct ProfileChoice {
  std::string path;  // empty: no profile
  ProfileLoad load;
  // Open's choice is logged by the update thread when it takes it, after the start-up's
  // messages; a call's is logged by the call.
  bool logWhenTaken = false;
};

struct ProfileHandover {
  // Guards `pending`, `calledPath` and `profileChosen`.
  std::mutex mutex;
  // For the update thread's next cycle; hasPending tells it without the lock.
  std::optional<ProfileChoice> pending;
  std::atomic<bool> hasPending{false};
  // The last valid profile a LoadProfile call chose during this object's life (empty: the call
  // chose none): every Open takes it (read afresh) instead of its own choice. Unset: no call.
  std::optional<std::string> calledPath;
  // Whether the last choice handed over named a profile file (valid or refused): giving that up
  // is what "no profile" is logged for; an object that never had one logs nothing about it.
  bool profileChosen = false;
};

}  // namespace KELMASDK
