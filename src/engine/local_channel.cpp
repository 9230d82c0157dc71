#include "engine/local_channel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/channel_format.h"
#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "engine/report_queries.h"
#include "engine/safety_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "log/log.h"
#include "log/seat_log.h"
#include "platform/clock.h"
#include "platform/local_channel.h"
#include "platform/program_name.h"
#include "platform/spin_flag.h"

namespace KELMASDK {
namespace {

constexpr std::size_t kMaxClients = 8;
// What one client may have waiting beyond the system's own buffer.
constexpr std::size_t kClientBuffer = 64 * 1024;
constexpr int64_t kStalledNs = 3'000'000'000;
constexpr int64_t kPauseNs = 5'000'000;
constexpr int64_t kStatusEveryNs = 50'000'000;
constexpr std::size_t kRecentMessages = 50;
constexpr int kReportsAtOnce = 256;

// The messages the seat logs, copied by the log's tap on whatever thread logs: a fixed queue
// under a spin flag (a copy inside), so the logging thread never waits for the channel's.
class MessageQueue {
 public:
  struct Entry {
    int32_t level;
    uint32_t size;
    char text[channel::kMaxMessageText];
  };

  static void Tap(void* user, int level, const char* message, std::size_t size) {
    auto& queue = *static_cast<MessageQueue*>(user);
    queue.lock_.Acquire();
    if (queue.count_ == kEntries) {  // the oldest waiting one gives way
      queue.head_ = (queue.head_ + 1) % kEntries;
      --queue.count_;
    }
    Entry& entry = queue.entries_[(queue.head_ + queue.count_) % kEntries];
    entry.level = level;
    entry.size = static_cast<uint32_t>(std::min<std::size_t>(size, sizeof entry.text));
    std::memcpy(entry.text, message, entry.size);
    ++queue.count_;
    queue.lock_.Release();
  }

  bool Take(Entry& out) noexcept {
    lock_.Acquire();
    const bool any = count_ > 0;
    if (any) {
      out = entries_[head_];
      head_ = (head_ + 1) % kEntries;
      --count_;
    }
    lock_.Release();
    return any;
  }

 private:
  static constexpr std::size_t kEntries = 64;
  platform::SpinFlag lock_;
  std::array<Entry, kEntries> entries_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct Client {
  std::unique_ptr<platform::LocalConnection> connection;
  std::vector<unsigned char> out = std::vector<unsigned char>(kClientBuffer);
  std::size_t begin = 0;  // out[begin, end) waits to go
  std::size_t end = 0;
  uint64_t lost = 0;  // reports that did not fit, told in the next one that does
  int64_t lastProgressNs = 0;
  bool infoSent = false;
  bool gone = false;

  // Appends one message when it fits whole.
  bool Put(channel::Kind kind, const void* data, std::size_t size) {
    const std::size_t whole = sizeof(channel::Header) + size;
    if (begin > 0 && kClientBuffer - end < whole) {
      std::memmove(out.data(), out.data() + begin, end - begin);
      end -= begin;
      begin = 0;
    }
    if (kClientBuffer - end < whole) {
      return false;
    }
    const channel::Header header{static_cast<uint32_t>(size), static_cast<uint16_t>(kind), 0};
    std::memcpy(out.data() + end, &header, sizeof header);
    if (size > 0) {
      std::memcpy(out.data() + end + sizeof header, data, size);
    }
    end += whole;
    return true;
  }

  void Flush(int64_t nowNs) {
    while (begin < end) {
      const long sent = connection->Send(out.data() + begin, end - begin);
      if (sent < 0) {
        gone = true;
        return;
      }
      if (sent == 0) {
        break;
      }
      begin += static_cast<std::size_t>(sent);
      lastProgressNs = nowNs;
    }
    if (begin == end) {
      begin = end = 0;
      lastProgressNs = nowNs;
    } else if (nowNs - lastProgressNs > kStalledNs) {
      gone = true;
    }
  }
};

void CopyText(char* to, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

struct LocalChannel::Parts {
  Parts(ClientContext& seatContext, std::unique_ptr<platform::LocalListener> socket,
        std::string channelName)
      : context(seatContext), listener(std::move(socket)), name(std::move(channelName)) {}

  void Run();
  void Accept(int64_t nowNs);
  void TakeRequests(Client& client);
  void Publish(int64_t nowNs);
  channel::Status StatusNow() const;
  void Say(const std::string& text);

  ClientContext& context;
  std::unique_ptr<platform::LocalListener> listener;
  std::string name;
  std::atomic<bool> stop{false};
  MessageQueue messages;
  CycleReportRing::Cursor cursor{};
  std::vector<Client> clients;
  std::deque<std::vector<unsigned char>> recent;  // the last messages, for a new client
  kelma_seat_info info{};
  bool infoKnown = false;
  int64_t lastStatusNs = 0;
  std::array<kelma_cycle_report, kReportsAtOnce> reports{};
};

channel::Status LocalChannel::Parts::StatusNow() const {
  channel::Status status{};
  status.state = QueryState(context);
  status.stopState = GetStopState(context);
  status.ready = IsReady(context) ? 1 : 0;
  status.parked = IsParked(context) ? 1 : 0;
  status.originMode = context.originMode.load() ? 1 : 0;
  status.running = QueryRunning(context) ? 1 : 0;
  status.cycles = cursor.next;
  CopySerialNumber(context, status.serialNumber, sizeof status.serialNumber);
  CopyText(status.name, sizeof status.name, name);
  return status;
}

void LocalChannel::Parts::Say(const std::string& text) {
  const logging::ScopedSeatLog seatLog(&context.log);
  Debug::Log(text);
}

void LocalChannel::Parts::Accept(int64_t nowNs) {
  for (;;) {
    bool refused = false;
    std::unique_ptr<platform::LocalConnection> connection = listener->Accept(refused);
    if (refused) {
      Say("The local channel " + name + " refused a client of another user.");
      continue;
    }
    if (!connection) {
      return;
    }
    if (clients.size() >= kMaxClients) {
      continue;  // closed at once: the client sees the end before any greeting
    }
    Client client;
    client.connection = std::move(connection);
    client.lastProgressNs = nowNs;
    channel::Hello hello{};
    std::memcpy(hello.magic, channel::kMagic, sizeof hello.magic);
    hello.reportSize = sizeof(kelma_cycle_report);
    hello.infoSize = sizeof(kelma_seat_info);
    hello.statusSize = sizeof(channel::Status);
    client.Put(channel::Kind::kHello, &hello, sizeof hello);
    const channel::Status status = StatusNow();
    client.Put(channel::Kind::kStatus, &status, sizeof status);
    client.Put(channel::Kind::kInfo, &info, infoKnown ? sizeof info : 0);
    client.infoSent = true;
    for (const std::vector<unsigned char>& message : recent) {
      client.Put(channel::Kind::kMessage, message.data(), message.size());
    }
    clients.push_back(std::move(client));
  }
}

void LocalChannel::Parts::TakeRequests(Client& client) {
  unsigned char requests[64];
  for (;;) {
    const long got = client.connection->Receive(requests, sizeof requests);
    if (got < 0) {
      client.gone = true;
      return;
    }
    if (got == 0) {
      return;
    }
    for (long i = 0; i < got; ++i) {
      switch (requests[i]) {
        case channel::kPark:
          SetOriginMode(context, true);
          Say("A client of the local channel " + name + " parked the seat (origin mode).");
          break;
        case channel::kStop:
          StopSeat(context);
          Say("A client of the local channel " + name + " asked for the software stop.");
          break;
        case channel::kResume:
          SetOriginMode(context, false);
          ResumeSeat(context);
          Say("A client of the local channel " + name + " resumed the seat.");
          break;
        default:
          // Nothing else is ever asked of the seat through the channel.
          Say("The local channel " + name + " dropped a client that sent an unknown request.");
          client.gone = true;
          return;
      }
    }
  }
}

void LocalChannel::Parts::Publish(int64_t nowNs) {
  // The cycle reports.
  for (;;) {
    const int count = context.reports.ring.ReadWith(cursor, reports.data(), kReportsAtOnce);
    for (int i = 0; i < count; ++i) {
      for (Client& client : clients) {
        kelma_cycle_report report = reports[static_cast<std::size_t>(i)];
        report.lost =
            static_cast<uint32_t>(std::min<uint64_t>(report.lost + client.lost, UINT32_MAX));
        if (client.Put(channel::Kind::kCycle, &report, sizeof report)) {
          client.lost = 0;
        } else {
          ++client.lost;
        }
      }
    }
    if (count < kReportsAtOnce) {
      break;
    }
  }
  // The messages.
  MessageQueue::Entry entry;
  while (messages.Take(entry)) {
    std::vector<unsigned char> message(sizeof(int32_t) + entry.size);
    std::memcpy(message.data(), &entry.level, sizeof(int32_t));
    std::memcpy(message.data() + sizeof(int32_t), entry.text, entry.size);
    for (Client& client : clients) {
      client.Put(channel::Kind::kMessage, message.data(), message.size());
    }
    recent.push_back(std::move(message));
    if (recent.size() > kRecentMessages) {
      recent.pop_front();
    }
  }
  // The info when it changes.
  kelma_seat_info now{};
  const bool known = GetSeatInfo(context, &now) == 0;
  if (known != infoKnown || (known && std::memcmp(&now, &info, sizeof now) != 0)) {
    infoKnown = known;
    info = known ? now : kelma_seat_info{};
    for (Client& client : clients) {
      client.infoSent = false;
    }
  }
  for (Client& client : clients) {
    if (!client.infoSent) {
      client.infoSent = client.Put(channel::Kind::kInfo, &info, infoKnown ? sizeof info : 0);
    }
  }
  // The status, now and then.
  if (nowNs - lastStatusNs >= kStatusEveryNs) {
    lastStatusNs = nowNs;
    const channel::Status status = StatusNow();
    for (Client& client : clients) {
      client.Put(channel::Kind::kStatus, &status, sizeof status);
    }
  }
}

void LocalChannel::Parts::Run() {
  cursor = context.reports.ring.CursorAtEnd();
  while (!stop.load(std::memory_order_acquire)) {
    const int64_t nowNs = platform::MonotonicNowNs();
    Accept(nowNs);
    for (Client& client : clients) {
      TakeRequests(client);
    }
    Publish(nowNs);
    std::size_t dropped = 0;
    for (Client& client : clients) {
      if (!client.gone) {
        client.Flush(nowNs);
        dropped += client.gone && client.begin < client.end ? 1 : 0;
      }
    }
    if (dropped > 0) {
      Say("The local channel " + name + " dropped a client that stopped reading.");
    }
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [](const Client& client) { return client.gone; }),
                  clients.end());
    platform::SleepForNs(kPauseNs);
  }
}

std::unique_ptr<LocalChannel> LocalChannel::Start(ClientContext& context, const std::string& name,
                                                  std::string& why) {
  std::unique_ptr<platform::LocalListener> listener = platform::ListenLocal(name, why);
  if (!listener) {
    return nullptr;
  }
  auto parts = std::make_unique<Parts>(context, std::move(listener), name);
  return std::unique_ptr<LocalChannel>(new LocalChannel(std::move(parts), name));
}

LocalChannel::LocalChannel(std::unique_ptr<Parts> parts, std::string name)
    : parts_(std::move(parts)), name_(std::move(name)) {
  parts_->context.log.SetTap(&MessageQueue::Tap, &parts_->messages);
  thread_ = std::thread([this] { parts_->Run(); });
}

LocalChannel::~LocalChannel() {
  parts_->stop.store(true, std::memory_order_release);
  thread_.join();
  parts_->context.log.SetTap(nullptr, nullptr);
}

std::string DefaultChannelName() {
  std::string name = platform::HostProgramName();
  for (char& c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    c = allowed ? c : '_';
  }
  if (name.size() > 40) {
    name.resize(40);
  }
  return platform::IsChannelName(name) ? name : "kelma";
}

}  // namespace KELMASDK
