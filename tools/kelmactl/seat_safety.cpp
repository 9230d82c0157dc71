#include "seat_safety.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "cli.h"
#include "console.h"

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

void SwitchChannelOn(kelma_seat* seat, const std::string& name) {
  if (kelma_seat_set_local_channel(seat, name.c_str()) != 0) {
    std::string why = kelma_seat_get_backlog(seat);
    while (!why.empty() && why.back() == '\n') {
      why.pop_back();
    }
    throw Failure("--channel " + name + ": " + why.substr(why.rfind('\n') + 1));
  }
}

bool StopAndClose(kelma_seat* seat) {
  kelma_seat_stop(seat);
  kelma_safety safety{};
  safety.size = sizeof safety;
  const double stopTime = kelma_seat_get_safety(seat, &safety) == 0 ? safety.stopTime : 1.5;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(stopTime * 1000) + 1000);
  bool held = false;
  while (std::chrono::steady_clock::now() < deadline && kelma_seat_is_running(seat) &&
         kelma_seat_get_state(seat) != KELMA_STATE_NOT_OPEN) {
    if (kelma_seat_get_stop_state(seat) == KELMA_STOP_HELD) {
      held = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopOnInterrupt(nullptr);
  kelma_seat_close(seat);
  return held;
}

StopOnCtrlC::StopOnCtrlC(kelma_seat* seat) { StopOnInterrupt(seat); }

StopOnCtrlC::~StopOnCtrlC() { StopOnInterrupt(nullptr); }

}  // namespace kelmactl
