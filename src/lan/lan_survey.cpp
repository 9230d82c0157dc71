#include "lan/lan_survey.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "lan/lan_answers.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "protocol/controller_models.h"
#include "protocol/lan_texts.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSliceNs = 100'000'000;

}  // namespace

std::vector<LanUnitAnswer> SurveyLanUnits(const InterfaceList& listInterfaces, int64_t deadlineNs,
                                          const std::atomic<bool>* stop) {
  std::vector<LanUnitAnswer> units;
  std::vector<platform::Ipv4Interface> interfaces;
  if (listInterfaces) {
    interfaces = listInterfaces();
  }
  if (interfaces.empty() || !platform::StartSockets()) {
    return units;
  }
  const platform::SocketHandle socket = platform::OpenUdpSocket();
  if (socket == 0) {
    platform::StopSockets();
    return units;
  }
  try {
    // An ephemeral port: a seat of this process in LAN mode keeps the protocol's own.
    platform::BindUdp(socket, platform::Ipv4Endpoint{0, 0});
    platform::AllowBroadcast(socket);
    for (const platform::Ipv4Interface& entry : interfaces) {
      platform::SendTo(socket, {entry.address | ~entry.netmask, kLanUnitPort}, kLanPing.data(),
                       kLanPing.size());
    }
    for (;;) {
      const int64_t leftNs = deadlineNs - platform::MonotonicNowNs();
      if (leftNs <= 0 || (stop != nullptr && stop->load())) {
        break;
      }
      const int64_t sliceNs = std::min(leftNs, kSliceNs);
      if (!platform::WaitReadable(socket, static_cast<int>((sliceNs + 999'999) / 1'000'000))) {
        continue;
      }
      char answer[kDatagramBuffer] = {};
      platform::Ipv4Endpoint sender{};
      const long received = platform::ReceiveFrom(socket, answer, sizeof answer, sender);
      if (received <= 0) {
        continue;
      }
      const int32_t model = ModelOfAnswer(DatagramText(answer, static_cast<std::size_t>(received)));
      const bool known = std::any_of(units.begin(), units.end(), [&](const LanUnitAnswer& unit) {
        return unit.address == sender;
      });
      if (model != NoUnit && !known) {
        units.push_back({sender, model});
      }
    }
  } catch (const std::exception&) {
    // Out of memory: the units found so far.
  }
  platform::CloseSocket(socket);
  platform::StopSockets();
  return units;
}

}  // namespace KELMASDK
