// The device link: one text command out, one reply line back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/wire_format.h"

namespace KELMASDK {

// Replies that the link produces itself.
inline constexpr const char* kReplyTimeOut = "TimeOut";
inline constexpr const char* kReplyFind = "Find";
inline constexpr const char* kReplyNotFind = "NotFind";

// The reply that a link gives itself to a command it does not send: for "usb;", "Find" or
// "NotFind" by whether its discovery found a controller; none for every other command. The
// serial link and the scripted test link both answer through it.
inline std::optional<std::string> OwnReply(std::string_view command, bool found) {
  if (command == kCommandUsb) {
    return std::string(found ? kReplyFind : kReplyNotFind);
  }
  return std::nullopt;
}

class Bridge {
 public:
  virtual ~Bridge() = default;
  // The pending reply if there is one, else the next line from the device, or "TimeOut".
  virtual std::string Receive() = 0;
  // Writes the command's bytes exactly; "usb;" is answered by the link itself.
  virtual void Send(const std::string& command) = 0;
  // The identification line the controller sent during discovery; empty when none answered.
  virtual std::string GetDeviceName() = 0;
  // From now on a read still waiting, or a line still arriving, at `deadlineNs` (monotonic
  // clock) gives "TimeOut" then; platform::kNoDeadlineNs (as at the start) for no such limit.
  virtual void EndReadsAt(int64_t /*deadlineNs*/) noexcept {}
};

}  // namespace KELMASDK
