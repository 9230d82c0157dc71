#include "engine/profile_operations.h"

#include <utility>

namespace KELMASDK {
namespace {

void HandOver(ClientContext& context, ProfileChoice choice) {
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    context.profiles.profileChosen = !choice.path.empty();
    context.profiles.pending = std::move(choice);
    context.profiles.hasPending.store(true, std::memory_order_release);
  }
  // A cycle takes it now, even when the host writes nothing.
  context.exchange->newData.store(true);
  context.exchange->Wake();
}

}  // namespace

int LoadProfile(ClientContext& context, const std::string& path) {
  if (path.empty()) {
    bool givenUp = false;
    {
      const std::lock_guard<std::mutex> lock(context.profiles.mutex);
      givenUp = context.profiles.profileChosen;
      context.profiles.calledPath = std::string();
    }
    // Told only when a profile is given up: with none before, nothing changes.
    if (givenUp) {
      Debug::Log(kNoProfileMessage);
    }
    HandOver(context, ProfileChoice{});
    return 0;
  }
  ProfileChoice choice{path, LoadProfileFile(path)};
  const bool valid = choice.load.profile.has_value();
  LogProfileLoad(path, choice.load, false);
  if (!valid) {
    return -1;
  }
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    context.profiles.calledPath = path;
  }
  HandOver(context, std::move(choice));
  return 0;
}

void ChooseProfileForOpen(ClientContext& context) {
  std::optional<std::string> called;
  bool chosenBefore = false;
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    called = context.profiles.calledPath;
    chosenBefore = context.profiles.profileChosen;
  }
  const std::string path = called ? *called : ChooseProfileAtOpen(context.environment);
  // A refused file stays watched: the first valid edit of it becomes the profile. No profile is
  // told only when the run before had one (its file is gone): a seat that never had a profile
  // logs what it always did.
  HandOver(context, ProfileChoice{path, path.empty() ? ProfileLoad{} : LoadProfileFile(path),
                                  !path.empty() || chosenBefore});
}

}  // namespace KELMASDK
