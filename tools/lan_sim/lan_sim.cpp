#include "lan_sim.h"

#include <chrono>
#include <string_view>

#include "platform/clock.h"
#include "platform/udp.h"
#include "protocol/lan_texts.h"

namespace KELMASDK::sim {
namespace {

// Room for any UDP datagram.
constexpr std::size_t kReceiveBuffer = 65536;

}  // namespace

LanUnit::LanUnit(LanUnitOptions options) : options_(std::move(options)) {}

LanUnit::~LanUnit() { Stop(); }

bool LanUnit::Start() {
  if (!platform::StartSockets()) {
    return false;
  }
  socketsStarted_ = true;
  listen_ = platform::OpenUdpSocket();
  if (listen_ == 0 || !platform::BindUdp(listen_, options_.listen) ||
      !platform::SetNonBlocking(listen_)) {
    Stop();
    return false;
  }
  if (options_.replyFromOtherPort) {
    reply_ = platform::OpenUdpSocket();
    const platform::Ipv4Endpoint any{options_.listen.address, 0};
    if (reply_ == 0 || !platform::BindUdp(reply_, any) || !platform::SetNonBlocking(reply_)) {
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
  platform::CloseSocket(reply_);
  platform::CloseSocket(listen_);
  reply_ = 0;
  listen_ = 0;
  if (socketsStarted_) {
    platform::StopSockets();
    socketsStarted_ = false;
  }
}

platform::Ipv4Endpoint LanUnit::ReplyEndpoint() const {
  return platform::BoundEndpoint(reply_ != 0 ? reply_ : listen_);
}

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
    for (platform::SocketHandle socket : {listen_, reply_}) {
      if (socket == 0) {
        continue;
      }
      platform::Ipv4Endpoint from{};
      const long received = platform::ReceiveFrom(socket, buffer.data(), buffer.size(), from);
      if (received > 0) {
        Handle(socket, buffer.data(), static_cast<std::size_t>(received), from);
        any = true;
      }
    }
    if (!any) {
      // Short waits so that a stop request is seen quickly; with two sockets, each in turn.
      platform::WaitReadable(listen_, two ? 5 : 50);
      if (two) {
        platform::WaitReadable(reply_, 5);
      }
    }
  }
}

void LanUnit::Handle(platform::SocketHandle socket, const char* data, std::size_t size,
                     const platform::Ipv4Endpoint& from) {
  const platform::SocketHandle answerFrom = reply_ != 0 ? reply_ : socket;
  const std::string_view text(data, size);
  if (text == kLanPing) {
    {
      std::lock_guard lock(mutex_);
      pingTimes_.push_back(platform::MonotonicNowNs());
    }
    changed_.notify_all();
    if (!options_.marker.empty()) {
      if (options_.answerDelayNs > 0) {
        platform::SleepForNs(options_.answerDelayNs);
      }
      platform::SendTo(answerFrom, from, options_.marker.data(), options_.marker.size());
    }
    return;
  }
  std::size_t number = 0;
  {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(text);
    messageTimes_.push_back(platform::MonotonicNowNs());
    number = messages_.size();
  }
  changed_.notify_all();
  if (options_.onMessage) {
    options_.onMessage(std::string(text));
  }
  if (options_.ackEvery > 0 && number % static_cast<std::size_t>(options_.ackEvery) == 0) {
    platform::SendTo(answerFrom, from, options_.ackText.data(), options_.ackText.size());
    {
      std::lock_guard lock(mutex_);
      ++acks_;
    }
    changed_.notify_all();
  }
}

}  // namespace KELMASDK::sim
