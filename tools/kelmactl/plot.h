// The plot of a recording: the actuator targets and the speed as the cycles sent them, and the
// pose inputs as the host wrote them, over time, one panel each (a recording with cueing cycles
// adds the telemetry, and its pose inputs hold the cueing pose added); parks, gentle resumes and
// stretches without records (gaps) shaded and the mode changes marked across all panels.
#pragma once

#include <cstdint>
#include <string>

#include "canvas.h"
#include "recording_file.h"

namespace kelmactl {

inline constexpr int kPlotWidth = 1000;
inline constexpr int kPlotHeight = 830;

// What the plot needs to know of the whole recording before it draws: one pass over it.
struct PlotSurvey {
  std::size_t records = 0;
  int64_t firstNs = 0;
  int64_t lastNs = 0;
  bool sixAxis = false;
  bool actuatorUsed[6] = {};
  bool cueing = false;
  // A profile was active in some cycle: the pose inputs are the values after it.
  bool profile = false;
  float largestTelemetry = 0.0F;
  // The typical step between records (the median), in seconds.
  double medianStepSeconds = 0.0;
  double Seconds() const;
};

// Reads the file once and rewinds it.
PlotSurvey Survey(RecordingFile& file);

// kPlotHeight, or taller by a panel for a recording with cueing cycles.
int PlotHeight(const PlotSurvey& survey);

// Draws the plot in a second pass over the file (rewound by Survey): the memory it takes does
// not grow with the recording's length (each series is reduced to the plot's pixel columns).
void DrawPlot(RecordingFile& file, const PlotSurvey& survey, const std::string& title,
              Canvas& canvas);

}  // namespace kelmactl
