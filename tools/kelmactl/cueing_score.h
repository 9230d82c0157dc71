// The perceived-motion score (docs/cueing.md): a manoeuvre's telemetry through the library's
// cueing filters (kelma_cueing_filter, 0.5 ms steps), the seat's specific force and angular
// rate against the vehicle's, both through the vestibular model.
#pragma once

#include <cstdio>

#include "cueing_manoeuvres.h"
#include "kelma.h"

namespace kelmactl {

struct ManoeuvreScore {
  double forceError = 0;    // RMS of perceived seat - vehicle specific force / RMS of vehicle's
  double rateError = 0;     // the same for the angular rate; NaN when the vehicle does not rotate
  double rateErrorRms = 0;  // rad/s, RMS of the perceived angular-rate error
  double correlation = 0;   // of perceived seat and vehicle specific force, at no lag
  double lag = 0;           // s, the lag of best correlation, within +-5 s in 10 ms (seat later: +)
  double falseCue = 0;      // s with a perceived force of the wrong sign beyond the threshold
  double workspaceUse = 0;  // the largest share of a channel's workspace used, 0 to 1
  int workspaceChannel = 0;  // which channel: roll, pitch, yaw, surge, sway, heave
  double edgeTime = 0;       // s with a channel at its workspace edge
  double tiltRate = 0;       // rad/s, the largest rate of the tilt coordination's roll or pitch
  double seconds = 0;
};

// Scores one manoeuvre with the cueing parameters. With `series` set, writes one CSV line per
// sample (the telemetry, the seat pose, the perceived forces and rates of both). With a host
// rate (Hz, above 0) the filters take the telemetry as a host writing at that rate gives it:
// each sample held until the next write; the vehicle's own motion stays every sample's.
ManoeuvreScore ScoreManoeuvre(const kelma_cueing& parameters, const Manoeuvre& manoeuvre,
                              std::FILE* series, double hostRate = 0.0);

}  // namespace kelmactl
