// The safety limiter as kelmactl switches it on for every seat it moves from outside data (a
// game's telemetry, a page's buttons): the documented defaults of the seat's model
// (docs/safety.md).
#pragma once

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

}  // namespace kelmactl
