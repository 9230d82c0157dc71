/*
 * Turns received datagrams into what the LAN link acts on: the model that answered a ping and
 * whether the unit acknowledged. Bytes are first cut to text, then searched for a marker; the
 * socket is reached only through the reader passed in.
 */
#include "lan/lan_answers.h"

#include <cstring>

#include "protocol/controller_models.h"
#include "protocol/lan_texts.h"

namespace KELMASDK {

std::string_view DatagramText(const char* buffer, std::size_t received) noexcept {
  // The search stops at the received count, so the bytes need no terminator: five bytes with a
  // zero at index 2 give two characters.
  const void* zero = std::memchr(buffer, 0, received);
  return std::string_view(
      buffer, zero == nullptr ? received
                              : static_cast<std::size_t>(static_cast<const char*>(zero) - buffer));
}

int32_t ModelOfAnswer(std::string_view text) noexcept {
  const ControllerModel* unit = ModelOfLanAnswer(text);
  return unit == nullptr ? NoUnit : unit->lanModel;
}

bool IsAcknowledgement(std::string_view text) noexcept {
  return text.find(kLanAck) != std::string_view::npos;
}

bool DrainAcknowledgements(const DatagramReader& read, const platform::Ipv4Endpoint& unit) {
  bool acknowledged = false;
  for (int count = 0; count < kDrainBound; ++count) {
    char buffer[kDatagramBuffer] = {};
    platform::Ipv4Endpoint sender{};
    const long received = read(buffer, sizeof buffer, sender);
    if (received < 0) {
      break;
    }
    if (received == 0) {
      // A dropped datagram still uses up one of the 64 reads, so the loop ends even under a steady
      // stream.
      continue;
    }
    // Only the unit itself can acknowledge: a datagram from any other address or port is
    // consumed and ignored.
    const std::size_t size = static_cast<std::size_t>(received) < sizeof buffer
                                 ? static_cast<std::size_t>(received)
                                 : sizeof buffer;
    if (sender == unit && IsAcknowledgement(DatagramText(buffer, size))) {
      // Reading goes on after a match, so that acknowledgements already queued are less likely to
      // be left for a later cycle.
      acknowledged = true;
    }
  }
  return acknowledged;
}

}  // namespace KELMASDK
