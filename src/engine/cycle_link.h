// The links the engine drives a seat through: one row per transport (serial commands, LAN
// datagrams). The update thread tries them in order at start-up and the first that comes up is
// the context's link; the cycles, the stop path, the status queries and the recording flags ask
// the row, never which transport it is.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/sent_motion.h"
#include "kelma.h"
#include "protocol/bridge.h"

namespace KELMASDK {

struct ClientContext;
class DeviceConnection;

struct CycleLink {
  // Update thread: brings the link up; true when it is up and the loop is to run. A link that
  // does not come up logs why (when it has something to say).
  bool (*start)(ClientContext& context);
  // Update thread, with the update mutex held: one cycle on the thread's packet copy.
  // `sent` tells what went out.
  void (*cycle)(ClientContext& context, _kelma_data_packet& packet, SentMotion& sent);
  // Update thread: closes the link after the loop has ended, if it is open.
  void (*stop)(ClientContext& context);
  // Whether writes still move the seat through the link; after a cycle that leaves it inactive
  // the context is no longer ready.
  bool (*active)(const ClientContext& context);
  // Any thread: what the state and running queries report while this is the context's link,
  // given the serial connection published by the start-up.
  int (*state)(const ClientContext& context, const DeviceConnection& connection);
  bool (*running)(const ClientContext& context, const DeviceConnection& connection);
  // The recording flag of every cycle through this link (0 for none).
  uint16_t recordFlag;
};

// The serial controller: the start-up on the context's bridge, Update's cycle.
extern const CycleLink kSerialLink;
// The LAN unit: the discovery, LANUpdate's cycle, LANStop.
extern const CycleLink kLanLink;
// The order in which the start-up tries them.
std::span<const CycleLink* const> StartUpLinks() noexcept;

// The context's link of the moment (the serial one until a start-up chose another).
const CycleLink& LinkOf(const ClientContext& context) noexcept;

// The serial link as the environment makes it, or a DeviceBridge that searches the
// environment's ports; a stop request ends a DeviceBridge's reads.
std::shared_ptr<Bridge> MakeSerialLink(ClientContext& context);

}  // namespace KELMASDK
