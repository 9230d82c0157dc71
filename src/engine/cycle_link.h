// The links the engine drives a seat through: one row per transport (serial commands, LAN
// datagrams), each a type that owns its own record. The update thread tries them in order at
// start-up and the first that comes up is the context's link; the mixing, the send, the stop
// path, the status queries and the recording flags ask the row, never which transport it is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "kelma.h"
#include "motion/motion_pipeline.h"
#include "protocol/controller_models.h"

namespace KELMASDK {

struct ClientContext;
struct Cycle;

class CycleLink {
 public:
  CycleLink() = default;
  CycleLink(const CycleLink&) = delete;
  CycleLink& operator=(const CycleLink&) = delete;
  virtual ~CycleLink() = default;

  // Update thread: brings the link up; true when it is up and the loop is to run. A link that
  // does not come up logs why (when it has something to say). The context gives what the engine
  // offers every link: the environment, the stop request, the start-up pauses.
  virtual bool Start(ClientContext& context) = 0;
  // Update thread, with the update mutex held: the model's row the mixing stage mixes for (null
  // for none: limited, not mixed), and where the mixed values go.
  virtual const ControllerModel* Model() const noexcept = 0;
  virtual MotionRoute Route() const noexcept = 0;
  // Update thread, with the update mutex held: sends the cycle's mixed motion (Cycle::packet and
  // Cycle::mixed). The context gives the host's modes, the watchdog's park and the host's
  // callback; a serial link lost with reconnection on sets Cycle::linkLost.
  virtual void Send(ClientContext& context, Cycle& cycle) = 0;
  // Update thread: closes the link after the loop has ended, if it is open.
  virtual void Stop() = 0;
  // Whether writes still move the seat through the link; after a cycle that leaves it inactive
  // the context is no longer ready.
  virtual bool Active() const noexcept = 0;
  // Any thread: the state the state and running queries report while this is the context's
  // link; none when they report the serial start-up's connection (its state, and running unless
  // the start-up failed).
  virtual std::optional<int> OwnState() const noexcept = 0;
  // The recording flag of every cycle through this link (0 for none), and the link a cycle report
  // names (KELMA_LINK_*).
  virtual uint16_t RecordFlag() const noexcept = 0;
  virtual int ReportedLink() const noexcept = 0;
  // Update thread, when a loop starts: what the link knows of the seat it drives (the fields of
  // `info` it has; the others stay as they are). May throw for want of memory.
  virtual void DescribeSeat(kelma_seat_info& info) const = 0;
};

// A text into a fixed field of kelma_seat_info, cut to fit, zero-terminated.
template <std::size_t N>
void CopyInfoText(char (&field)[N], std::string_view text) noexcept {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace KELMASDK
