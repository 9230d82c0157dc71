// The seat a dashboard shows: one this process drives (a seat handle), or one another process
// drives, reached through that process's local channel (kelma_channel_open). Both give the
// cycle reports, the info, the status and the messages, and park, stop and resume; only the
// seat this process drives offers its profile.
#pragma once

#include <memory>
#include <string>

#include "kelma.h"

namespace kelmactl {

struct SeatStatus {
  int state = KELMA_STATE_NOT_OPEN;
  bool ready = false;
  bool parked = false;
  bool origin = false;
  bool running = false;
  int stopState = KELMA_STOP_NONE;
  std::string serial;
  // False once a channel has closed.
  bool connected = true;
};

class SeatSource {
 public:
  using MessageSink = void (*)(int level, const std::string& text, void* user);

  virtual ~SeatSource() = default;
  // The seat's messages go to `sink` from now on (null: nowhere), on whatever thread logs them
  // or, for a channel, in Poll.
  virtual void Listen(MessageSink sink, void* user) = 0;
  // Hands on what has arrived (a channel's messages); called before each frame.
  virtual void Poll() {}
  virtual int ReadCycles(kelma_cycle_report* out, int capacity) = 0;
  virtual bool Info(kelma_seat_info& info) = 0;
  virtual SeatStatus Status() = 0;
  // False when the request could not be made (a channel that has closed).
  virtual bool Park() = 0;
  virtual bool Stop() = 0;
  virtual bool Resume() = 0;
  // The handle when this process drives the seat; null when attached.
  virtual kelma_seat* Seat() = 0;
  // The channel's name when attached; "" otherwise.
  virtual std::string Channel() const = 0;
};

std::unique_ptr<SeatSource> HandleSource(kelma_seat* seat);
// Takes the channel and closes it at the end.
std::unique_ptr<SeatSource> ChannelSource(kelma_channel* channel, std::string name);

}  // namespace kelmactl
