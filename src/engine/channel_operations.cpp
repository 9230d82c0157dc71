#include "engine/channel_operations.h"

#include <string>

#include "engine/local_channel.h"
#include "log/log.h"

namespace KELMASDK {

int SetLocalChannel(ClientContext& context, const char* name) {
  const std::lock_guard<std::mutex> guard(context.channelLock);
  if (context.channel) {
    const std::string old = context.channel->Name();
    context.channel.reset();
    Debug::Log("The local channel " + old + " is off.");
  }
  if (name == nullptr) {
    return 0;
  }
  const std::string chosen = name[0] == '\0' ? DefaultChannelName() : std::string(name);
  std::string why;
  context.channel = LocalChannel::Start(context, chosen, why);
  if (!context.channel) {
    Debug::LogWarning("The local channel " + chosen + " cannot be opened: " + why + ".");
    return -1;
  }
  Debug::Log("The local channel " + chosen +
             " is on: this user's programs may watch the seat and park, stop or resume it.");
  return 0;
}

}  // namespace KELMASDK
