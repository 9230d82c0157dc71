// An in-memory link for the protocol tests and the fuzzer: replies are taken from a queue,
// the commands are recorded, and "usb;" is answered by the link itself as the serial link does.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/bridge.h"

namespace KELMASDK::testing {

class ScriptedBridge final : public Bridge {
 public:
  ScriptedBridge(std::string deviceName, std::deque<std::string> replies, bool found = true)
      : deviceName_(std::move(deviceName)), replies_(std::move(replies)), found_(found) {}

  // The pending reply if there is one, else the next queued reply, or "TimeOut" when the queue
  // is empty (a controller that has stopped answering).
  std::string Receive() override {
    if (onReceive) {
      onReceive();
    }
    if (!pending_.empty()) {
      return pending_;
    }
    if (replies_.empty()) {
      return kReplyTimeOut;
    }
    std::string reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

  void Send(const std::string& command) override {
    if (recordCommands) {
      sent.push_back(command);
    }
    ++sendCount;
    if (std::optional<std::string> own = OwnReply(command, found_)) {
      pending_ = std::move(*own);
      return;
    }
    pending_.clear();
  }

  std::string GetDeviceName() override { return deviceName_; }

  void Queue(std::string reply) { replies_.push_back(std::move(reply)); }
  std::size_t RepliesLeft() const { return replies_.size(); }

  // Every command given to Send, "usb;" included, in order.
  std::vector<std::string> sent;
  std::size_t sendCount = 0;
  // Off for the fuzzer, whose runs may send many commands.
  bool recordCommands = true;
  // Runs at the start of every Receive, e.g. to release the link's owner mid-exchange.
  std::function<void()> onReceive;

 private:
  std::string deviceName_;
  std::deque<std::string> replies_;
  bool found_;
  std::string pending_;
};

}  // namespace KELMASDK::testing
