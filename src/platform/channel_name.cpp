#include "platform/local_channel.h"

namespace KELMASDK::platform {

bool IsChannelName(const std::string& name) noexcept {
  if (name.empty() || name.size() > 48 || name[0] == '.') {
    return false;
  }
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace KELMASDK::platform
