#include "lan_sim.h"

#include <chrono>
#include <string_view>

namespace KELMASDK::sim {
namespace {

// Room for any UDP datagram.
constexpr std::size_t kReceiveBuffer = 65536;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LanUnit::LanUnit(LanUnitOptions options) : options_(std::move(options)) {}

LanUnit::~LanUnit() { Stop(); }

bool LanUnit::Start() {
  if (!udp::Start()) {
    return false;
  }
  socketsStarted_ = true;
  listen_ = udp::Open();
  if (listen_ == 0 || !udp::Bind(listen_, options_.listen) || !udp::SetNonBlocking(listen_)) {
    Stop();
    return false;
  }
  if (options_.replyFromOtherPort) {
    reply_ = udp::Open();
    const Endpoint any{options_.listen.address, 0};
    if (reply_ == 0 || !udp::Bind(reply_, any) || !udp::SetNonBlocking(reply_)) {
      Stop();
      return false;
    }
  }
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LanUnit::Stop() {
  stop_.store(true);
  if (thread_.joinable()) {
    thread_.join();
  }
  udp::Close(reply_);
  udp::Close(listen_);
  reply_ = 0;
  listen_ = 0;
  if (socketsStarted_) {
    udp::Stop();
    socketsStarted_ = false;
  }
}

Endpoint LanUnit::ReplyEndpoint() const { return udp::Bound(reply_ != 0 ? reply_ : listen_); }

std::vector<std::string> LanUnit::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<int64_t> LanUnit::MessageTimesNs() const {
  std::lock_guard lock(mutex_);
  return messageTimes_;
}

std::size_t LanUnit::PingCount() const {
  std::lock_guard lock(mutex_);
  return pingTimes_.size();
}

std::vector<int64_t> LanUnit::PingTimesNs() const {
  std::lock_guard lock(mutex_);
  return pingTimes_;
}

std::size_t LanUnit::AckCount() const {
  std::lock_guard lock(mutex_);
  return acks_;
}

bool LanUnit::WaitForAcks(std::size_t count, int limitMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return acks_ >= count; });
}

bool LanUnit::WaitForMessages(std::size_t count, int limitMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return messages_.size() >= count; });
}

bool LanUnit::WaitForPings(std::size_t count, int limitMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                           [&] { return pingTimes_.size() >= count; });
}

void LanUnit::Run() {
  std::vector<char> buffer(kReceiveBuffer);
  const bool two = reply_ != 0;
  while (!stop_.load()) {
    bool any = false;
    for (udp::Handle socket : {listen_, reply_}) {
      if (socket == 0) {
        continue;
      }
      Endpoint from{};
      const long received = udp::ReceiveFrom(socket, buffer.data(), buffer.size(), from);
      if (received > 0) {
        Handle(socket, buffer.data(), static_cast<std::size_t>(received), from);
        any = true;
      }
    }
    if (!any) {
      // Short waits so that a stop request is seen quickly; with two sockets, each in turn.
      udp::WaitReadable(listen_, two ? 5 : 50);
      if (two) {
        udp::WaitReadable(reply_, 5);
      }
    }
  }
}

void LanUnit::Handle(udp::Handle socket, const char* data, std::size_t size, const Endpoint& from) {
  const udp::Handle answerFrom = reply_ != 0 ? reply_ : socket;
  const std::string_view text(data, size);
  if (text == kUnitPing) {
    {
      std::lock_guard lock(mutex_);
      pingTimes_.push_back(NowNs());
    }
    changed_.notify_all();
    if (!options_.marker.empty()) {
      if (options_.answerDelayNs > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(options_.answerDelayNs));
      }
      udp::SendTo(answerFrom, from, options_.marker.data(), options_.marker.size());
    }
    return;
  }
  std::size_t number = 0;
  {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text);
    messageTimes_.push_back(NowNs());
    number = messages_.size();
  }
  changed_.notify_all();
  if (options_.onMessage) {
    options_.onMessage(std::string(text));
  }
  if (options_.ackEvery > 0 && number % static_cast<std::size_t>(options_.ackEvery) == 0) {
    udp::SendTo(answerFrom, from, options_.ackText.data(), options_.ackText.size());
    {
      std::lock_guard lock(mutex_);
      ++acks_;
    }
    changed_.notify_all();
  }
}

}  // namespace KELMASDK::sim
