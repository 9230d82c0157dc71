#include "engine/profile_operations.h"

#include <utility>

namespace KELMASDK {
namespace {

void HandOver(ClientContext& context, ProfileChoice choice) {
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    context.profiles.pending = std::move(choice);
    context.profiles.hasPending.store(true, std::memory_order_release);
  }
  // A cycle takes it now, even when the host writes nothing.
  context.exchange->newData.store(true);
  context.exchange->Wake();
}

}  // namespace

int LoadProfile(ClientContext& context, const std::string& path) {
  ProfileChoice choice{path, LoadProfileFile(path)};
  const bool valid = choice.load.profile.has_value();
  LogProfileLoad(path, choice.load, false);
  if (!valid) {
    return -1;
  }
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    context.profiles.chosenByCall = true;
  }
  HandOver(context, std::move(choice));
  return 0;
}

void ChooseProfileForOpen(ClientContext& context) {
  {
    const std::lock_guard<std::mutex> lock(context.profiles.mutex);
    if (context.profiles.chosenByCall) {
      return;
    }
  }
  const std::string path = ChooseProfileAtOpen(context.environment);
  if (path.empty()) {
    Debug::Log(kNoProfileMessage);
    return;
  }
  // A refused file stays watched: the first valid edit of it becomes the profile.
  ProfileChoice choice{path, LoadProfileFile(path)};
  LogProfileLoad(path, choice.load, false);
  HandOver(context, std::move(choice));
}

}  // namespace KELMASDK
