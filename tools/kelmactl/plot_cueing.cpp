#include "plot_cueing.h"

#include <cmath>
#include <limits>

#include "line_panel.h"
#include "recording_file.h"

namespace kelmactl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One curve per field; records without cueing leave it out (NaN).
template <typename Value>
Curve CurveOf(const std::vector<Record>& records, const std::vector<double>& times,
              const std::string& label, Color color, bool cueingOnly, Value value) {
  Curve curve{label, color, {}, times};
  for (const Record& r : records) {
    curve.values.push_back(!cueingOnly || (r.flags & KELMA_RECORD_CUEING) != 0 ? value(r) : kNaN);
  }
  return curve;
}

}  // namespace

void DrawCueingPlot(const std::vector<Record>& records, const std::string& title, Canvas& canvas) {
  std::vector<double> times;
  for (std::size_t i = 0; i < records.size(); ++i) {
    times.push_back(SecondsSinceStart(records, i));
  }
  PanelBox box;
  box.width = kCueingPlotWidth - 100;
  box.seconds = times.empty() || times.back() <= 0 ? 1.0 : times.back();
  canvas.Text({kCueingPlotWidth / 2.0, 24}, title, 16, {0, 0, 0}, Anchor::Middle, true);
  const Color colors[3] = {kRed, kGreen, kBlue};
  const auto panel = [&](int index, const char* id, const char* heading, const char* unit,
                         const char* const labels[3], auto field) {
    std::vector<Curve> curves;
    for (int i = 0; i < 3; ++i) {
      curves.push_back(CurveOf(records, times, labels[i], colors[i], true,
                               [&](const Record& r) { return field(r, i); }));
    }
    box.top = 60 + index * 205;
    DrawLinePanel(canvas, box, id, heading, unit, curves);
  };
  const char* accel[3] = {"accelX", "accelY", "accelZ"};
  const char* rates[3] = {"rateRoll", "ratePitch", "rateYaw"};
  const char* angles[3] = {"roll", "pitch", "yaw"};
  const char* moves[3] = {"surge", "sway", "heave"};
  panel(0, "panel-telemetry-accel", "telemetry: accelerations", "m/s^2", accel,
        [](const Record& r, int i) { return double{r.telemetry[i]}; });
  // Angles in degrees and displacements in millimetres, as the documents speak of them.
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  panel(1, "panel-telemetry-rates", "telemetry: rates", "deg/s", rates,
        [](const Record& r, int i) { return double{r.telemetry[3 + i]} * kDegrees; });
  panel(2, "panel-cueing-angles", "cueing pose: angles", "deg", angles,
        [](const Record& r, int i) { return double{r.cueingPose[i]} * kDegrees; });
  panel(3, "panel-cueing-moves", "cueing pose: displacements", "mm", moves,
        [](const Record& r, int i) { return double{r.cueingPose[3 + i]} * 1000.0; });
  // What the cycles sent: the packet's pose inputs, cueing and the host's effects together.
  std::vector<Curve> sent;
  const float _kelma_data_packet::*fields[6] = {
      &_kelma_data_packet::roll,  &_kelma_data_packet::pitch, &_kelma_data_packet::yaw,
      &_kelma_data_packet::surge, &_kelma_data_packet::sway,  &_kelma_data_packet::heave};
  const char* names[6] = {"roll", "pitch", "yaw", "surge", "sway", "heave"};
  const Color six[6] = {kRed, kGreen, kBlue, {0.8, 0.5, 0.0}, {0.5, 0.1, 0.6}, {0.2, 0.6, 0.7}};
  for (int i = 0; i < 6; ++i) {
    sent.push_back(CurveOf(records, times, names[i], six[i], false, [&](const Record& r) {
      return std::fmax(-1.0, std::fmin(1.0, double{r.packet.*fields[i]}));
    }));
  }
  box.top = 60 + 4 * 205;
  DrawLinePanel(canvas, box, "panel-pose-sent", "pose inputs sent", "", sent);
}

}  // namespace kelmactl
