// The serial row of the link table: a controller on a serial port, driven by text commands. It
// owns its record: the bridge to the port and the device connection of the start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/cycle_link.h"
#include "engine/shared_slot.h"
#include "protocol/bridge.h"
#include "protocol/device_connection.h"

namespace KELMASDK {

class SerialLink final : public CycleLink {
 public:
  // The connection of the current or last run of the update thread (replaced when a reconnection
  // starts a new one). Published after its start-up; host threads borrow it without a lock, and
  // a replaced connection is deleted once no host thread holds it. The update thread owns it.
  SharedSlot<DeviceConnection> connection;
  std::unique_ptr<DeviceConnection> ownedConnection;
  // Connections published during the context's life (written by the update thread).
  std::atomic<uint32_t> connectionsPublished{0};
  // The link to the port; the connection holds only a weak reference to it. Made by Open (or
  // on the update thread), released by Close and by a reconnection.
  std::shared_ptr<Bridge> bridge;

  // Makes `fresh` the connection that the cycles use and the status queries read. The one it
  // replaces is deleted once no host thread reads it any more.
  DeviceConnection& Publish(std::unique_ptr<DeviceConnection> fresh);

  // The start-up on the bridge: the connection, published whatever its end.
  bool Start(ClientContext& context) override;
  const ControllerModel* Model() const noexcept override;
  MotionRoute Route() const noexcept override { return MotionRoute::SerialCommands; }
  // One serial cycle: the speed and position commands of the model (or its origin pose), lost
  // communication, raw commands, the host's callback.
  void Send(ClientContext& context, Cycle& cycle) override;
  // Close releases the port once the thread has ended; a reconnection closes it itself.
  void Stop() override {}
  // Until the loop ends: a lost link ends the loop rather than the link.
  bool Active() const noexcept override { return true; }
  std::optional<int> OwnState() const noexcept override { return std::nullopt; }
  uint16_t RecordFlag() const noexcept override { return 0; }
  int ReportedLink() const noexcept override { return KELMA_LINK_SERIAL; }
  // The model, serial number and identification line of the connection, the bridge's port.
  void DescribeSeat(kelma_seat_info& info) const override;

 private:
  // Update thread only: a skipped raw command has been reported during the context's life.
  bool rawCommandOverrunLogged_ = false;
};

// The serial link as the environment makes it, or a DeviceBridge that searches the
// environment's ports; a stop request ends a DeviceBridge's reads.
std::shared_ptr<Bridge> MakeSerialLink(ClientContext& context);

}  // namespace KELMASDK
