// The links of one context, each row with its own record, and which of them drives the seat.
#pragma once

#include <array>
#include <atomic>

#include "engine/cycle_link.h"
#include "engine/environment.h"
#include "engine/lan_cycle_link.h"
#include "engine/serial_link.h"

namespace KELMASDK {

struct LinkTable {
  // A serial controller first; a LAN unit when none came up.
  SerialLink serial;
  LanCycleLink lan;

  // The link the start-up chose: the serial one until then. Written by the update thread; the
  // status queries read it.
  std::atomic<CycleLink*> current{&serial};

  // The order in which the start-up tries them. A third kind of link is one more row above and
  // one more entry here.
  std::array<CycleLink*, 2> StartUpOrder() noexcept { return {&serial, &lan}; }
  // Whether the start-up tries the row at all: the environment may leave the LAN out (a seat
  // that is to drive a serial controller or nothing).
  bool MayStart(const CycleLink& link, const Environment& environment) const noexcept {
    return &link != &lan || environment.lanLink;
  }
  const CycleLink& Current() const noexcept { return *current.load(); }
};

}  // namespace KELMASDK
