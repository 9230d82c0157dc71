#include "engine/seat_survey.h"

#include "lan/lan_survey.h"
#include "platform/clock.h"
#include "protocol/controller_models.h"
#include "serial/port_probe.h"

namespace KELMASDK {

std::vector<SeatFound> SurveySeats(const Environment& environment, int timeLimitMs) {
  const int64_t deadlineNs =
      platform::DeadlineAfter(platform::MonotonicNowNs(),
                              static_cast<int64_t>(timeLimitMs < 0 ? 0 : timeLimitMs) * 1'000'000);
  std::vector<SeatFound> seats;
  const std::vector<std::string> ports =
      environment.listSerialPorts ? environment.listSerialPorts() : ListSerialPorts();
  for (const std::string& port : ports) {
    if (platform::MonotonicNowNs() >= deadlineNs) {
      break;
    }
    if (std::optional<PortAnswer> answer = ProbePort(port, deadlineNs)) {
      SeatFound seat;
      seat.port = port;
      const ControllerModel* model = ModelOfIdentification(answer->identification);
      seat.model = model != nullptr ? model->deviceModel : kUnknownModel;
      seat.identification = std::move(answer->identification);
      seat.serialNumber = std::move(answer->serialNumber);
      seats.push_back(std::move(seat));
    }
  }
  // The LAN units answer until the time limit.
  for (const LanUnitAnswer& unit : SurveyLanUnits(environment.listInterfaces, deadlineNs)) {
    SeatFound seat;
    seat.lan = true;
    seat.address = unit.address;
    seat.model = unit.model;
    seats.push_back(std::move(seat));
  }
  return seats;
}

}  // namespace KELMASDK
