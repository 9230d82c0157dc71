// The step responses of the cueing filters that a set of parameters configures, drawn as three
// panels (translation, tilt coordination, rotation): kelmactl cueing and kelmactl profile plot.
#pragma once

#include "canvas.h"
#include "kelma.h"

namespace kelmactl {

// From the first panel's top to the last one's time labels.
inline constexpr double kCueingStepsHeight = 2 * 230.0 + 190.0;

// The three panels, the first at `top`, each `width` wide from x = 70.
void DrawCueingSteps(const kelma_cueing& c, double top, double width, Canvas& canvas);

}  // namespace kelmactl
