// The safety limiter as kelmactl switches it on for every seat it moves from outside data (a
// game's telemetry, a page's buttons): the documented defaults of the seat's model
// (docs/safety.md).
#pragma once

#include <string>

#include "kelma.h"

namespace kelmactl {

class SeatSafety {
 public:
  // Before the seat opens: the six-actuator defaults, on.
  explicit SeatSafety(kelma_seat* seat);
  // Called while the seat runs: once the seat found tells its model, that model's defaults,
  // unless the settings are no longer those set here (a profile's safety section stays).
  void Follow();

 private:
  kelma_seat* seat_;
  bool modelKnown_ = false;
};

// The library's local channel on under NAME (--channel NAME): a Failure naming why when it
// cannot be.
void SwitchChannelOn(kelma_seat* seat, const std::string& name);

// Ctrl-C's end of a seat kelmactl drives: the software stop (from the interrupt handler, and
// here once more), a wait until the seat holds at its origin (at most the stop time and a
// second), then close. The seat then sends no motion until it is opened again and resumed.
// True when the stop was reached.
bool StopAndClose(kelma_seat* seat);

// While it lives, Ctrl-C makes the software stop on the seat (StopOnInterrupt).
class StopOnCtrlC {
 public:
  explicit StopOnCtrlC(kelma_seat* seat);
  ~StopOnCtrlC();
  StopOnCtrlC(const StopOnCtrlC&) = delete;
  StopOnCtrlC& operator=(const StopOnCtrlC&) = delete;
};

}  // namespace kelmactl
