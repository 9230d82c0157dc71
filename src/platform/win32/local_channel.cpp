// placeholder, replaced below
#include "platform/local_channel.h"

namespace KELMASDK::platform {

std::string LocalChannelPlace(std::string& why) {
  why = "not built";
  return "";
}
std::unique_ptr<LocalListener> ListenLocal(const std::string&, std::string& why) {
  why = "not built";
  return nullptr;
}
std::unique_ptr<LocalConnection> ConnectLocal(const std::string&, std::string& why) {
  why = "not built";
  return nullptr;
}
std::vector<std::string> ListLocalChannels() { return {}; }

}  // namespace KELMASDK::platform
