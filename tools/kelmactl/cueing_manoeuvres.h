// The manoeuvre set of the perceived-motion score (docs/cueing.md): a car's telemetry, in the
// library's frame (x forward, y left, z up), sampled every millisecond.
#pragma once

#include <string>
#include <vector>

#include "kelma.h"

namespace kelmactl {

inline constexpr double kManoeuvreStep = 0.001;  // s between telemetry samples

struct Manoeuvre {
  std::string name;
  std::vector<kelma_telemetry> samples;  // one per kManoeuvreStep, from t = 0
};

// Launch, hard braking, a long corner, a lane change (0.5 Hz), bumps and a lap, in that order.
std::vector<Manoeuvre> ScoreManoeuvres();

}  // namespace kelmactl
