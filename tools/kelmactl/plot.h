// The plot of a recording: the actuator targets and the speed as the cycles sent them, and the
// pose inputs as the host wrote them, over time, one panel each (a recording with cueing cycles
// adds the telemetry, and its pose inputs hold the cueing pose added); parks, gentle resumes and
// stretches without records (gaps) shaded and the mode changes marked across all panels.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "recording/recording_format.h"

namespace kelmactl {

inline constexpr int kPlotWidth = 1000;
inline constexpr int kPlotHeight = 830;

// kPlotHeight, or taller by a panel for a recording with cueing cycles.
int PlotHeight(const std::vector<KELMASDK::recording::Record>& records);

void DrawPlot(const std::vector<KELMASDK::recording::Record>& records, const std::string& title,
              Canvas& canvas);

}  // namespace kelmactl
