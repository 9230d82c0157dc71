// The seats that answer: controllers on the serial ports and LAN units on the network, found
// with the identification, serial number and ping queries only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/environment.h"
#include "platform/net_types.h"

namespace KELMASDK {

// The model number of a controller whose identification the table does not know.
inline constexpr int32_t kUnknownModel = -2;

struct SeatFound {
  // A serial controller: its port, identification line, serial number ("" when it did not say)
  // and model number (the table's; kUnknownModel for an identification the table does not know).
  std::string port;
  std::string identification;
  std::string serialNumber;
  int32_t model = 0;
  // A LAN unit: its address, and its LAN model number in `model`.
  bool lan = false;
  platform::Ipv4Endpoint address;
};

// Probes the environment's ports one after the other (a port held by a seat of this process is
// skipped), then pings its interfaces, all within `timeLimitMs`.
std::vector<SeatFound> SurveySeats(const Environment& environment, int timeLimitMs);

}  // namespace KELMASDK
