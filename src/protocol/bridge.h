// The device link: one text command out, one reply line back.
#pragma once

#include <cstdint>
#include <string>

namespace KELMASDK {

// Replies that the link produces itself.
inline constexpr const char* kReplyTimeOut = "TimeOut";
inline constexpr const char* kReplyFind = "Find";
inline constexpr const char* kReplyNotFind = "NotFind";

// Reply time-outs, per byte, in milliseconds.
inline constexpr uint32_t kReplyTimeoutMs = 500;
inline constexpr uint32_t kLongReplyTimeoutMs = 15000;

class Bridge {
 public:
  virtual ~Bridge() = default;
  // The pending reply if there is one, else the next line from the device, or "TimeOut".
  virtual std::string Receive() = 0;
  // Writes the command's bytes exactly; "usb;" is answered by the link itself.
  virtual void Send(const std::string& command) = 0;
  // The identification line the controller sent during discovery; empty when none answered.
  virtual std::string GetDeviceName() = 0;
};

}  // namespace KELMASDK
