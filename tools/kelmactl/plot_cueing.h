// The cueing view of a recording (kelmactl plot --cueing): the telemetry the filters held, the
// cueing pose, and the pose inputs the cycles sent.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "plot.h"
#include "recording_file.h"

namespace kelmactl {

inline constexpr int kCueingPlotWidth = 1000;
inline constexpr int kCueingPlotHeight = 1080;

// Reads the file once more (Survey has rewound it), each line reduced to the panel's pixel
// columns: the memory does not grow with the recording's length.
void DrawCueingPlot(RecordingFile& file, const PlotSurvey& survey, const std::string& title,
                    Canvas& canvas);

}  // namespace kelmactl
