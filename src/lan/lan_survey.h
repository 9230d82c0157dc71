// Asking the network which LAN units are there: the discovery's ping, every answer collected
// until a deadline. Nothing that starts or moves a platform is sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lan/lan_link.h"
#include "platform/net_types.h"

namespace KELMASDK {

struct LanUnitAnswer {
  platform::Ipv4Endpoint address;
  int32_t model = 0;
};

// Pings every listed interface's broadcast address once from a port of its own and collects
// the units that answer with a model until the deadline on the monotonic clock (one entry per
// sender). A set `stop` ends the wait within 100 ms.
std::vector<LanUnitAnswer> SurveyLanUnits(const InterfaceList& listInterfaces, int64_t deadlineNs,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace KELMASDK
