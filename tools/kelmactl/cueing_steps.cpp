#include "cueing_steps.h"

#include <string>
#include <vector>

#include "line_panel.h"

namespace kelmactl {
namespace {

constexpr double kSeconds = 12.0;
constexpr double kSampleS = 0.01;
constexpr double kPanelSpacing = 230.0;
constexpr double kPi = 3.14159265358979323846;

// What a step response reads from the filters: their pose and its tilt-coordination part.
struct Filtered {
  kelma_pose pose;
  kelma_pose tilt;
};

// One step of 1 (m/s^2 or rad/s) on `setInput`, the channel read by `read`, every 10 ms,
// through the library's own cueing filters.
template <typename SetInput, typename Read>
std::vector<double> StepResponse(const kelma_cueing& c, SetInput setInput, Read read) {
  kelma_cueing_filter* filter = kelma_cueing_filter_create(&c);
  if (filter == nullptr) {
    return {};
  }
  kelma_telemetry in{};
  in.size = sizeof(in);
  setInput(in);
  std::vector<double> values{0.0};
  Filtered now{};
  now.pose.size = now.tilt.size = sizeof(kelma_pose);
  for (int k = 1; k <= static_cast<int>(kSeconds / kSampleS + 0.5); ++k) {
    kelma_cueing_filter_step(filter, &in, kSampleS);
    kelma_cueing_filter_pose(filter, &now.pose, &now.tilt);
    values.push_back(read(now));
  }
  kelma_cueing_filter_destroy(filter);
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
  float kelma_telemetry::*accel[3] = {&kelma_telemetry::accelX, &kelma_telemetry::accelY,
                                      &kelma_telemetry::accelZ};
  float kelma_telemetry::*rates[3] = {&kelma_telemetry::rateRoll, &kelma_telemetry::ratePitch,
                                      &kelma_telemetry::rateYaw};
  float kelma_pose::*translations[3] = {&kelma_pose::surge, &kelma_pose::sway, &kelma_pose::heave};
  float kelma_pose::*rotations[3] = {&kelma_pose::roll, &kelma_pose::pitch, &kelma_pose::yaw};
  for (int i = 0; i < 3; ++i) {
    translation.push_back({std::string(axes[i]) + " for 1 m/s^2", colors[i],
                           StepResponse(
                               c, [&, i](kelma_telemetry& in) { in.*accel[i] = 1.0F; },
                               [&, i](const Filtered& f) {
                                 return 1000.0 * static_cast<double>(f.pose.*translations[i]);
                               })});
  }
  Panel(canvas, top, width, "panel-translation", "translation (washout)", "mm", translation);
  const double deg = 180.0 / kPi;
  Panel(canvas, top + kPanelSpacing, width, "panel-tilt", "tilt coordination", "deg",
        {{"pitch for 1 m/s^2 forward", red,
          StepResponse(
              c, [](kelma_telemetry& in) { in.accelX = 1.0F; },
              [deg](const Filtered& f) { return f.tilt.pitch * deg; })},
         {"roll for 1 m/s^2 to the left", green,
          StepResponse(
              c, [](kelma_telemetry& in) { in.accelY = 1.0F; },
              [deg](const Filtered& f) { return f.tilt.roll * deg; })}});
  std::vector<Curve> rotation;
  const char* rotationNames[3] = {"roll", "pitch", "yaw"};
  float kelma_pose::*tilts[3] = {&kelma_pose::roll, &kelma_pose::pitch, nullptr};
  for (int i = 0; i < 3; ++i) {
    rotation.push_back({std::string(rotationNames[i]) + " for 1 rad/s", colors[i],
                        StepResponse(
                            c, [&, i](kelma_telemetry& in) { in.*rates[i] = 1.0F; },
                            [&, i](const Filtered& f) {
                              const double tilt =
                                  tilts[i] != nullptr ? static_cast<double>(f.tilt.*tilts[i]) : 0.0;
                              return deg * (static_cast<double>(f.pose.*rotations[i]) - tilt);
                            })});
  }
  Panel(canvas, top + 2 * kPanelSpacing, width, "panel-rotation", "rotation", "deg", rotation);
}

}  // namespace kelmactl
