// The LAN row of the link table: a unit found by the discovery when no serial controller came
// up, driven by JSON datagrams. It owns its record: the socket and the unit found.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/cycle_link.h"
#include "lan/lan_link.h"

namespace KELMASDK {

class LanCycleLink final : public CycleLink {
 public:
  // LAN mode is active exactly while unit.lanSocket is not 0.
  LanLink unit;

  // The discovery; none when a stop was requested during the serial start-up.
  bool Start(ClientContext& context) override;
  const ControllerModel* Model() const noexcept override;
  MotionRoute Route() const noexcept override { return MotionRoute::LanMessage; }
  // One message to the unit and the look for its acknowledgements.
  void Send(ClientContext& context, Cycle& cycle) override;
  void Stop() override;
  bool Active() const noexcept override;
  // Running while the link is open; once the unit stops acknowledging, the queries read the
  // serial start-up's connection again.
  std::optional<int> OwnState() const noexcept override;
  uint16_t RecordFlag() const noexcept override;
  int ReportedLink() const noexcept override { return KELMA_LINK_LAN; }
  // A LAN seat: the unit's model and its address.
  void DescribeSeat(kelma_seat_info& info) const override;
};

}  // namespace KELMASDK
