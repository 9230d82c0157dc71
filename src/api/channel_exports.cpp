// The local channel: the host's switch (the seat handle's, the library-wide instance's and the
// class's) and the client side for tools. No exception leaves the flat functions.
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "api/seat_handle.h"
#include "engine/channel_client.h"
#include "engine/channel_operations.h"
#include "engine/report_queries.h"
#include "kelma.h"
#include "log/seat_log.h"
#include "platform/local_channel.h"

struct kelma_channel {
  std::unique_ptr<KELMASDK::ChannelClient> client;
};

namespace KELMASDK {

int KELMA::SetLocalChannel(const char* name) {
  const logging::ScopedSeatLog seatLog(&context->log);
  return KELMASDK::SetLocalChannel(*context, name);
}

}  // namespace KELMASDK

namespace {

void CopyCut(char* to, int size, const std::string& text) {
  if (to == nullptr || size < 1) {
    return;
  }
  const std::size_t n = std::min(static_cast<std::size_t>(size - 1), text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

KELMA_EXTERN_C int kelma_seat_set_local_channel(kelma_seat* seat, const char* name) {
  if (seat == nullptr) {
    return -1;
  }
  try {
    const KELMASDK::logging::ScopedSeatLog seatLog(&seat->context->log);
    return KELMASDK::SetLocalChannel(*seat->context, name);
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_channel_list(char* names, int size) {
  try {
    std::string text;
    const std::vector<std::string> found = KELMASDK::platform::ListLocalChannels();
    for (const std::string& name : found) {
      text += name + "\n";
    }
    CopyCut(names, size, text);
    return static_cast<int>(found.size());
  } catch (const std::exception&) {
    CopyCut(names, size, "");
    return 0;
  }
}

KELMA_EXTERN_C kelma_channel* kelma_channel_open(const char* name, char* why, int why_size) {
  if (name == nullptr) {
    CopyCut(why, why_size, "no name");
    return nullptr;
  }
  try {
    std::string reason;
    auto client = KELMASDK::ChannelClient::Connect(name, reason);
    if (!client) {
      CopyCut(why, why_size, reason);
      return nullptr;
    }
    CopyCut(why, why_size, "");
    return new kelma_channel{std::move(client)};
  } catch (const std::exception&) {
    CopyCut(why, why_size, "out of memory");
    return nullptr;
  }
}

KELMA_EXTERN_C void kelma_channel_close(kelma_channel* channel) { delete channel; }

KELMA_EXTERN_C int kelma_channel_get_status(kelma_channel* channel, kelma_channel_status* status) {
  if (channel == nullptr || status == nullptr || status->size != sizeof(kelma_channel_status)) {
    return -2;
  }
  try {
    KELMASDK::channel::Status now{};
    const bool open = channel->client->Status(now);
    kelma_channel_status out{};
    out.size = sizeof out;
    out.state = now.state;
    out.stop_state = now.stopState;
    out.ready = now.ready;
    out.parked = now.parked;
    out.origin_mode = now.originMode;
    out.running = now.running;
    out.cycles = now.cycles;
    static_assert(sizeof(kelma_channel_status) == 160, "the bindings count on its size");
    static_assert(sizeof out.serial_number == sizeof now.serialNumber);
    static_assert(sizeof out.name == sizeof now.name);
    std::memcpy(out.serial_number, now.serialNumber, sizeof out.serial_number);
    std::memcpy(out.name, now.name, sizeof out.name);
    *status = out;
    return open ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_channel_get_info(kelma_channel* channel, kelma_seat_info* info) {
  if (channel == nullptr || info == nullptr) {
    return -1;
  }
  try {
    return channel->client->Info(*info) ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_channel_read_cycles(kelma_channel* channel, kelma_cycle_report* out,
                                             int capacity) {
  if (channel == nullptr || out == nullptr || capacity < 1) {
    return -1;
  }
  uint32_t stride = 0;
  std::memcpy(&stride, out, sizeof stride);
  if (stride < sizeof(kelma_cycle_report) || stride % 8 != 0 ||
      stride > KELMASDK::kMaxReportStride) {
    return -1;
  }
  try {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    int count = 0;
    kelma_cycle_report report{};
    while (count < capacity && channel->client->ReadCycles(&report, 1) == 1) {
      unsigned char* to = bytes + static_cast<std::size_t>(count) * stride;
      std::memcpy(to, &report, sizeof report);
      std::memset(to + sizeof report, 0, stride - sizeof report);
      ++count;
    }
    return count;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_channel_read_message(kelma_channel* channel, int* level, char* text,
                                              int size) {
  if (channel == nullptr) {
    return -1;
  }
  try {
    int got = 0;
    std::string message;
    const int result = channel->client->NextMessage(got, message);
    if (result == 1) {
      if (level != nullptr) {
        *level = got;
      }
      CopyCut(text, size, message);
    }
    return result;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_channel_request(kelma_channel* channel, int request) {
  if (channel == nullptr) {
    return -1;
  }
  unsigned char byte = 0;
  switch (request) {
    case KELMA_CHANNEL_PARK:
      byte = KELMASDK::channel::kPark;
      break;
    case KELMA_CHANNEL_STOP:
      byte = KELMASDK::channel::kStop;
      break;
    case KELMA_CHANNEL_RESUME:
      byte = KELMASDK::channel::kResume;
      break;
    default:
      return -1;
  }
  try {
    return channel->client->Request(byte) ? 0 : -1;
  } catch (const std::exception&) {
    return -1;
  }
}
