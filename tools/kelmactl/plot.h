// The plot of a recording: actuator targets, pose inputs and speed over time, one panel each,
// with the parks shaded and the mode changes marked across all panels.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "recording/recording_format.h"

namespace kelmactl {

inline constexpr int kPlotWidth = 1000;
inline constexpr int kPlotHeight = 780;

void DrawPlot(const std::vector<KELMASDK::recording::Record>& records, const std::string& title,
              Canvas& canvas);

}  // namespace kelmactl
