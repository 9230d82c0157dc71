// libFuzzer target for what the LAN link reads from the network: the discovery's answers and the
// acknowledgements drained in a cycle, fed from the input instead of a socket.
//
// Input: datagrams, each a header byte and a length byte followed by that many bytes (fewer at
// the end of the input). Header bits: 0 the sender's address is the unit's, 1 its port is the
// unit's, 2 the datagram is dropped by the receive (empty or longer than the buffer), 3 the
// socket reports nothing waiting from here on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan_answers.h"
#include "protocol/controller_models.h"

namespace {

using KELMASDK::platform::Ipv4Endpoint;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

struct Datagram {
  Ipv4Endpoint sender;
  bool dropped;
  bool endOfQueue;
  std::string bytes;
};

constexpr Ipv4Endpoint kUnit{0x7F000001U, 33551};

std::vector<Datagram> Split(const uint8_t* data, std::size_t size) {
  std::vector<Datagram> datagrams;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t header = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    Datagram datagram;
    datagram.sender.address = (header & 1U) != 0 ? kUnit.address : 0x7F000002U;
    datagram.sender.port = (header & 2U) != 0 ? kUnit.port : uint16_t{40000};
    datagram.dropped = (header & 4U) != 0;
    datagram.endOfQueue = (header & 8U) != 0;
    datagram.bytes.assign(reinterpret_cast<const char*>(data + at + 2), length);
    datagrams.push_back(std::move(datagram));
    at += 2 + length;
  }
  return datagrams;
}

// What the library may read of a datagram: its first kDatagramBuffer bytes up to a zero byte.
std::string_view Visible(const Datagram& datagram) {
  const std::string_view bytes(datagram.bytes);
  const std::string_view kept = bytes.substr(0, KELMASDK::kDatagramBuffer);
  return kept.substr(0, kept.find('\0'));
}

void CheckAnswer(const Datagram& datagram) {
  const std::string_view bytes(datagram.bytes);
  const std::size_t size = std::min(bytes.size(), KELMASDK::kDatagramBuffer);
  const std::string_view text = KELMASDK::DatagramText(bytes.data(), size);
  Check(text == Visible(datagram));
  const int32_t model = KELMASDK::ModelOfAnswer(text);
  const bool four = text.find("KELMA4DOF-") != std::string_view::npos;
  const bool six = text.find("KELMA6DOF-") != std::string_view::npos;
  const bool two = text.find("BRUMLEX-") != std::string_view::npos;
  Check(model >= KELMASDK::NoUnit && model <= KELMASDK::BrumlexUnit);
  Check((model == KELMASDK::NoUnit) == !(four || six || two));
  Check(model != KELMASDK::FourAxisUnit || four);
  Check(model != KELMASDK::SixAxisUnit || (six && !four));
  Check(model != KELMASDK::BrumlexUnit || (two && !four && !six));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<Datagram> datagrams = Split(data, size);
  for (const Datagram& datagram : datagrams) {
    CheckAnswer(datagram);
  }

  // The drain of one cycle: every datagram the reader hands out is counted, up to the bound.
  std::size_t next = 0;
  std::size_t reads = 0;
  const KELMASDK::DatagramReader read = [&](char* buffer, std::size_t capacity,
                                            Ipv4Endpoint& sender) -> long {
    ++reads;
    Check(capacity == KELMASDK::kDatagramBuffer);
    if (next == datagrams.size() || datagrams[next].endOfQueue) {
      return -1;
    }
    const Datagram& datagram = datagrams[next++];
    if (datagram.dropped || datagram.bytes.empty() || datagram.bytes.size() > capacity) {
      return 0;
    }
    std::memcpy(buffer, datagram.bytes.data(), datagram.bytes.size());
    sender = datagram.sender;
    return static_cast<long>(datagram.bytes.size());
  };
  const bool acknowledged = KELMASDK::DrainAcknowledgements(read, kUnit);
  Check(reads <= static_cast<std::size_t>(KELMASDK::kDrainBound));

  bool expected = false;
  for (std::size_t i = 0; i < next; ++i) {
    const Datagram& datagram = datagrams[i];
    if (!datagram.dropped && !datagram.bytes.empty() &&
        datagram.bytes.size() <= KELMASDK::kDatagramBuffer && datagram.sender == kUnit &&
        Visible(datagram).find("ACK") != std::string_view::npos) {
      expected = true;
    }
  }
  Check(acknowledged == expected);
  return 0;
}
