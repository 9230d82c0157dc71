#include "seat_safety.h"

#include <cstring>

namespace kelmactl {
namespace {

void SwitchOn(kelma_seat* seat, int actuators) {
  kelma_safety safety{};
  safety.size = sizeof safety;
  if (kelma_safety_defaults(actuators, &safety) == 0) {
    kelma_seat_set_safety(seat, &safety);
  }
}

// How many actuators the seat found has: a six-axis controller or LAN unit 6, the others 4.
int ActuatorsOf(const kelma_seat_info& info) { return info.model == 2 ? 6 : 4; }

}  // namespace

SeatSafety::SeatSafety(kelma_seat* seat) : seat_(seat) { SwitchOn(seat_, 6); }

void SeatSafety::Follow() {
  kelma_seat_info info{};
  if (modelKnown_ || kelma_seat_get_info(seat_, &info) != 0) {
    return;
  }
  modelKnown_ = true;
  kelma_safety now{};
  now.size = sizeof now;
  kelma_safety six{};
  six.size = sizeof six;
  if (ActuatorsOf(info) != 6 && kelma_seat_get_safety(seat_, &now) == 0 &&
      kelma_safety_defaults(6, &six) == 0 && std::memcmp(&now, &six, sizeof now) == 0) {
    SwitchOn(seat_, ActuatorsOf(info));
  }
}

}  // namespace kelmactl
