#include "engine/channel_client.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/local_channel.h"

namespace KELMASDK {
namespace {

constexpr std::size_t kMaxMessages = 200;

}  // namespace

std::unique_ptr<ChannelClient> ChannelClient::Connect(const std::string& name, std::string& why) {
  std::unique_ptr<platform::LocalConnection> connection = platform::ConnectLocal(name, why);
  if (!connection) {
    return nullptr;
  }
  std::unique_ptr<ChannelClient> client(new ChannelClient());
  client->connection_ = std::move(connection);
  const int64_t deadline = platform::MonotonicNowNs() + 1'000'000'000;
  for (;;) {
    {
      const std::lock_guard<std::mutex> guard(client->lock_);
      client->Pump();
      if (client->statusKnown_) {
        return client;
      }
      if (!client->open_) {
        why = client->greeted_ ? "the channel " + name + " closed"
                               : "the channel " + name +
                                     " refused this client (at most 8 at once) or speaks another "
                                     "version";
        return nullptr;
      }
    }
    if (platform::MonotonicNowNs() > deadline) {
      why = "the channel " + name + " did not greet within 1 s";
      return nullptr;
    }
    platform::SleepForNs(2'000'000);
  }
}

ChannelClient::~ChannelClient() = default;

void ChannelClient::Pump() {
  if (!open_) {
    return;
  }
  unsigned char buffer[16384];
  for (;;) {
    const long got = connection_->Receive(buffer, sizeof buffer);
    if (got < 0) {
      open_ = false;
      break;
    }
    if (got == 0) {
      break;
    }
    in_.insert(in_.end(), buffer, buffer + got);
  }
  std::size_t at = 0;
  while (in_.size() - at >= sizeof(channel::Header)) {
    channel::Header header{};
    std::memcpy(&header, in_.data() + at, sizeof header);
    if (header.size > channel::kMaxPayload) {
      open_ = false;
      break;
    }
    if (in_.size() - at < sizeof header + header.size) {
      break;
    }
    if (!Take(static_cast<channel::Kind>(header.kind), in_.data() + at + sizeof header,
              header.size)) {
      open_ = false;
      break;
    }
    at += sizeof header + header.size;
  }
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
  if (!open_) {
    connection_.reset();
    in_.clear();
  }
}

bool ChannelClient::Take(channel::Kind kind, const unsigned char* data, std::size_t size) {
  if (!greeted_) {
    channel::Hello hello{};
    if (kind != channel::Kind::kHello || size != sizeof hello) {
      return false;
    }
    std::memcpy(&hello, data, sizeof hello);
    greeted_ = std::memcmp(hello.magic, channel::kMagic, sizeof hello.magic) == 0 &&
               hello.reportSize == sizeof(kelma_cycle_report) &&
               hello.infoSize == sizeof(kelma_seat_info) &&
               hello.statusSize == sizeof(channel::Status);
    return greeted_;
  }
  switch (kind) {
    case channel::Kind::kStatus:
      if (size != sizeof status_) {
        return false;
      }
      std::memcpy(&status_, data, size);
      status_.serialNumber[sizeof status_.serialNumber - 1] = '\0';
      status_.name[sizeof status_.name - 1] = '\0';
      statusKnown_ = true;
      return true;
    case channel::Kind::kInfo:
      if (size != 0 && size != sizeof info_) {
        return false;
      }
      infoKnown_ = size != 0;
      info_ = kelma_seat_info{};
      if (infoKnown_) {
        std::memcpy(&info_, data, size);
        info_.port[sizeof info_.port - 1] = '\0';
        info_.identification[sizeof info_.identification - 1] = '\0';
        info_.serial_number[sizeof info_.serial_number - 1] = '\0';
        info_.address[sizeof info_.address - 1] = '\0';
      }
      return true;
    case channel::Kind::kCycle: {
      if (size != sizeof(kelma_cycle_report)) {
        return false;
      }
      kelma_cycle_report report{};
      std::memcpy(&report, data, size);
      if (reports_.size() == KELMA_CYCLE_RING) {
        lostPending_ += 1 + reports_.front().lost;
        reports_.pop_front();
      }
      reports_.push_back(report);
      return true;
    }
    case channel::Kind::kMessage: {
      int32_t level = 0;
      if (size < sizeof level) {
        return false;
      }
      std::memcpy(&level, data, sizeof level);
      if (messages_.size() == kMaxMessages) {
        messages_.pop_front();
      }
      messages_.emplace_back(level, std::string(reinterpret_cast<const char*>(data) + sizeof level,
                                                size - sizeof level));
      return true;
    }
    default:
      return false;
  }
}

bool ChannelClient::Status(channel::Status& status) {
  const std::lock_guard<std::mutex> guard(lock_);
  Pump();
  status = status_;
  return open_;
}

bool ChannelClient::Info(kelma_seat_info& info) {
  const std::lock_guard<std::mutex> guard(lock_);
  Pump();
  if (!infoKnown_ || !open_) {
    return false;
  }
  info = info_;
  return true;
}

int ChannelClient::ReadCycles(kelma_cycle_report* out, int capacity) {
  const std::lock_guard<std::mutex> guard(lock_);
  Pump();
  int count = 0;
  while (count < capacity && !reports_.empty()) {
    kelma_cycle_report report = reports_.front();
    reports_.pop_front();
    report.lost = static_cast<uint32_t>(std::min<uint64_t>(report.lost + lostPending_, UINT32_MAX));
    lostPending_ = 0;
    out[count++] = report;
  }
  return count;
}

int ChannelClient::NextMessage(int& level, std::string& text) {
  const std::lock_guard<std::mutex> guard(lock_);
  Pump();
  if (messages_.empty()) {
    return open_ ? 0 : -1;
  }
  level = messages_.front().first;
  text = std::move(messages_.front().second);
  messages_.pop_front();
  return 1;
}

bool ChannelClient::Request(unsigned char request) {
  const std::lock_guard<std::mutex> guard(lock_);
  Pump();
  if (!open_) {
    return false;
  }
  // One byte: it goes whole or not at all; a full pipe to the host would mean a host that
  // reads nothing, and the request is then refused.
  if (connection_->Send(&request, 1) != 1) {
    return false;
  }
  return true;
}

}  // namespace KELMASDK
