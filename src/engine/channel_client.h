// A client of a seat's local channel (engine/local_channel.h), for the tools: it keeps the
// latest status and info, the cycle reports not yet read (at most KELMA_CYCLE_RING; older ones
// are counted lost) and the messages not yet read, and sends park, stop and resume. Every call
// first takes in what has arrived, without waiting. One lock serialises the calls.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel_format.h"
#include "kelma.h"

namespace KELMASDK {

namespace platform {
class LocalConnection;
}

class ChannelClient {
 public:
  // Connects and waits (at most 1 s) for the greeting and the first status; null with the
  // reason otherwise.
  static std::unique_ptr<ChannelClient> Connect(const std::string& name, std::string& why);
  ~ChannelClient();
  ChannelClient(const ChannelClient&) = delete;
  ChannelClient& operator=(const ChannelClient&) = delete;

  // False once the channel has closed (the host ended, switched it off or dropped this client);
  // the last status stays readable.
  bool Status(channel::Status& status);
  // False while no loop runs.
  bool Info(kelma_seat_info& info);
  int ReadCycles(kelma_cycle_report* out, int capacity);
  // 1 with a message, 0 with none, -1 with none and the channel closed.
  int NextMessage(int& level, std::string& text);
  // False when the channel has closed.
  bool Request(unsigned char request);

 private:
  ChannelClient() = default;
  // Takes in what has arrived; false when a message is not understood (the client closes).
  void Pump();
  bool Take(channel::Kind kind, const unsigned char* data, std::size_t size);

  std::mutex lock_;
  std::unique_ptr<platform::LocalConnection> connection_;
  bool open_ = true;
  bool greeted_ = false;
  bool statusKnown_ = false;
  std::vector<unsigned char> in_;
  channel::Status status_{};
  bool infoKnown_ = false;
  kelma_seat_info info_{};
  std::deque<kelma_cycle_report> reports_;
  uint64_t lostPending_ = 0;
  std::deque<std::pair<int, std::string>> messages_;
};

}  // namespace KELMASDK
