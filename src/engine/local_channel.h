// The local channel of one seat: a thread of its own that publishes the seat's cycle reports,
// info, status and messages to the local clients of this user, and takes their park, stop and
// resume. It never waits on the update thread nor makes it wait: it reads the report ring from
// a position of its own, copies the messages through a tap of the seat's log into a fixed
// queue, and writes to each client without blocking through a bounded buffer (a slow client
// loses reports; one that takes nothing for 3 s is dropped).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace KELMASDK {

struct ClientContext;

class LocalChannel {
 public:
  // Listens under `name` and starts the thread; null with the reason when it cannot listen.
  static std::unique_ptr<LocalChannel> Start(ClientContext& context, const std::string& name,
                                             std::string& why);
  ~LocalChannel();
  LocalChannel(const LocalChannel&) = delete;
  LocalChannel& operator=(const LocalChannel&) = delete;

  const std::string& Name() const noexcept { return name_; }

  struct Parts;

 private:
  LocalChannel(std::unique_ptr<Parts> parts, std::string name);

  std::unique_ptr<Parts> parts_;
  std::string name_;
  std::thread thread_;
};

// The name a host gets when it gives none: the program's name (characters a name may not hold
// as '_', at most 40), else "kelma".
std::string DefaultChannelName();

}  // namespace KELMASDK
