#include "cueing_steps.h"

#include <string>
#include <vector>

#include "line_panel.h"
#include "motion/cueing_filter.h"
#include "motion/cueing_parameters.h"

namespace kelmactl {
namespace {

using KELMASDK::CueingInput;
using KELMASDK::WashoutFilter;

constexpr double kSeconds = 12.0;
constexpr double kStepS = 0.0005;
constexpr double kPanelSpacing = 230.0;

// One step of 1 (m/s^2 or rad/s) on `setInput`, the channel read by `read`, every 10 ms.
template <typename SetInput, typename Read>
std::vector<double> StepResponse(const kelma_cueing& c, SetInput setInput, Read read) {
  WashoutFilter filter;
  filter.Configure(c);
  CueingInput in;
  setInput(in);
  std::vector<double> values{0.0};
  const int perSample = 20;
  for (int k = 1; k <= static_cast<int>(kSeconds / kStepS); ++k) {
    filter.Step(in);
    if (k % perSample == 0) {
      values.push_back(read(filter));
    }
  }
  return values;
}

void Panel(Canvas& canvas, double top, double width, const std::string& id,
           const std::string& title, const std::string& unit, const std::vector<Curve>& curves) {
  PanelBox box;
  box.top = top;
  box.width = width;
  box.seconds = kSeconds;
  DrawLinePanel(canvas, box, id, title, unit, curves);
}

}  // namespace

void DrawCueingSteps(const kelma_cueing& c, double top, double width, Canvas& canvas) {
  const Color red = kRed;
  const Color green = kGreen;
  const Color blue = kBlue;
  std::vector<Curve> translation;
  const char* axes[3] = {"surge", "sway", "heave"};
  const Color colors[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    translation.push_back(
        {std::string(axes[i]) + " for 1 m/s^2", colors[i],
         StepResponse(
             c, [i](CueingInput& in) { in.accel[i] = 1.0; },
             [i](const WashoutFilter& f) { return f.Pose(KELMASDK::kSurge + i); })});
  }
  Panel(canvas, top, width, "panel-translation", "translation (washout)", "m", translation);
  const double deg = 180.0 / KELMASDK::kPi;
  Panel(canvas, top + kPanelSpacing, width, "panel-tilt", "tilt coordination", "deg",
        {{"pitch for 1 m/s^2 forward", red,
          StepResponse(
              c, [](CueingInput& in) { in.accel[0] = 1.0; },
              [deg](const WashoutFilter& f) { return f.Tilt(1) * deg; })},
         {"roll for 1 m/s^2 to the left", green,
          StepResponse(
              c, [](CueingInput& in) { in.accel[1] = 1.0; },
              [deg](const WashoutFilter& f) { return f.Tilt(0) * deg; })}});
  std::vector<Curve> rotation;
  const char* rotations[3] = {"roll", "pitch", "yaw"};
  for (int i = 0; i < 3; ++i) {
    rotation.push_back(
        {std::string(rotations[i]) + " for 1 rad/s", colors[i],
         StepResponse(
             c, [i](CueingInput& in) { in.rate[i] = 1.0; },
             [i](const WashoutFilter& f) { return f.Pose(i) - (i < 2 ? f.Tilt(i) : 0.0); })});
  }
  Panel(canvas, top + 2 * kPanelSpacing, width, "panel-rotation", "rotation", "rad", rotation);
}

}  // namespace kelmactl
