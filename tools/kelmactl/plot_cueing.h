// The cueing view of a recording (kelmactl plot --cueing): the telemetry the filters held, the
// cueing pose, and the pose inputs the cycles sent.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "recording_file.h"

namespace kelmactl {

inline constexpr int kCueingPlotWidth = 1000;
inline constexpr int kCueingPlotHeight = 1080;

void DrawCueingPlot(const std::vector<Record>& records, const std::string& title, Canvas& canvas);

}  // namespace kelmactl
