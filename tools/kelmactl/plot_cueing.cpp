#include "plot_cueing.h"

#include <cmath>
#include <limits>

#include "line_panel.h"
#include "recording_file.h"

namespace kelmactl {
namespace {

// A line reduced to the panel's pixel columns as the records come: in each column the first and
// last value and both extremes between them (with their times), so that the points do not grow
// with the recording's length and no peak is lost. Values that are no number are left out.
class ReducedCurve {
 public:
  ReducedCurve(std::string label, Color color, double seconds, double columns)
      : label_(std::move(label)), color_(color), perSecond_(seconds > 0 ? columns / seconds : 0) {}

  void Add(double t, double v) {
    if (!std::isfinite(v)) {
      return;
    }
    const long column = std::lround(std::floor(t * perSecond_));
    if (count_ > 0 && column != column_) {
      Flush();
    }
    if (count_ == 0) {
      column_ = column;
      first_ = low_ = high_ = last_ = {t, v};
    }
    if (v < low_.y) {
      low_ = {t, v};
    }
    if (v > high_.y) {
      high_ = {t, v};
    }
    last_ = {t, v};
    ++count_;
  }

  Curve Finish() {
    Flush();
    return {label_, color_, std::move(values_), std::move(times_)};
  }

 private:
  void Flush() {
    if (count_ == 0) {
      return;
    }
    Point points[4] = {first_, low_.x <= high_.x ? low_ : high_, low_.x <= high_.x ? high_ : low_,
                       last_};
    double before = -std::numeric_limits<double>::infinity();
    for (const Point& p : points) {
      if (p.x > before || (p.x == before && values_.back() != p.y)) {
        times_.push_back(p.x);
        values_.push_back(p.y);
        before = p.x;
      }
    }
    count_ = 0;
  }

  std::string label_;
  Color color_;
  double perSecond_;
  long column_ = 0;
  std::size_t count_ = 0;
  Point first_, low_, high_, last_;  // (t, value)
  std::vector<double> values_;
  std::vector<double> times_;
};

}  // namespace

void DrawCueingPlot(RecordingFile& file, const PlotSurvey& survey, const std::string& title,
                    Canvas& canvas) {
  PanelBox box;
  box.width = kCueingPlotWidth - 100;
  box.seconds = survey.Seconds() <= 0 ? 1.0 : survey.Seconds();
  canvas.Text({kCueingPlotWidth / 2.0, 24}, title, 16, {0, 0, 0}, Anchor::Middle, true);
  const Color colors[3] = {kRed, kGreen, kBlue};
  // Angles in degrees and displacements in millimetres, as the documents speak of them.
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  const char* accel[3] = {"accelX", "accelY", "accelZ"};
  const char* rates[3] = {"rateRoll", "ratePitch", "rateYaw"};
  const char* angles[3] = {"roll", "pitch", "yaw"};
  const char* moves[3] = {"surge", "sway", "heave"};
  const char* const* labels[4] = {accel, rates, angles, moves};
  // The four cueing panels' lines, then the six of the pose inputs sent.
  std::vector<ReducedCurve> curves;
  for (int panel = 0; panel < 4; ++panel) {
    for (int i = 0; i < 3; ++i) {
      curves.emplace_back(labels[panel][i], colors[i], box.seconds, box.width);
    }
  }
  const float _kelma_data_packet::*fields[6] = {
      &_kelma_data_packet::roll,  &_kelma_data_packet::pitch, &_kelma_data_packet::yaw,
      &_kelma_data_packet::surge, &_kelma_data_packet::sway,  &_kelma_data_packet::heave};
  const char* names[6] = {"roll", "pitch", "yaw", "surge", "sway", "heave"};
  const Color six[6] = {kRed, kGreen, kBlue, {0.8, 0.5, 0.0}, {0.5, 0.1, 0.6}, {0.2, 0.6, 0.7}};
  for (int i = 0; i < 6; ++i) {
    curves.emplace_back(names[i], six[i], box.seconds, box.width);
  }
  Record r{};
  while (file.Next(r)) {
    const double t = static_cast<double>(NsBetween(survey.firstNs, r.timeNs)) / 1e9;
    // Records without cueing leave the cueing lines out.
    const double cued = (r.flags & KELMA_RECORD_CUEING) != 0 ? 1.0 : std::nan("");
    for (int i = 0; i < 3; ++i) {
      curves[static_cast<std::size_t>(i)].Add(t, cued * r.telemetry[i]);
      curves[static_cast<std::size_t>(3 + i)].Add(t, cued * r.telemetry[3 + i] * kDegrees);
      curves[static_cast<std::size_t>(6 + i)].Add(t, cued * r.cueingPose[i] * kDegrees);
      curves[static_cast<std::size_t>(9 + i)].Add(t, cued * r.cueingPose[3 + i] * 1000.0);
    }
    // What the cycles sent: the packet's pose inputs, cueing and the host's effects together.
    for (int i = 0; i < 6; ++i) {
      curves[static_cast<std::size_t>(12 + i)].Add(
          t, std::fmax(-1.0, std::fmin(1.0, double{r.packet.*fields[i]})));
    }
  }
  const struct {
    const char* id;
    const char* heading;
    const char* unit;
  } panels[4] = {{"panel-telemetry-accel", "telemetry: accelerations", "m/s^2"},
                 {"panel-telemetry-rates", "telemetry: rates", "deg/s"},
                 {"panel-cueing-angles", "cueing pose: angles", "deg"},
                 {"panel-cueing-moves", "cueing pose: displacements", "mm"}};
  for (int panel = 0; panel < 4; ++panel) {
    std::vector<Curve> lines;
    for (int i = 0; i < 3; ++i) {
      lines.push_back(curves[static_cast<std::size_t>(3 * panel + i)].Finish());
    }
    box.top = 60 + panel * 205;
    DrawLinePanel(canvas, box, panels[panel].id, panels[panel].heading, panels[panel].unit, lines);
  }
  std::vector<Curve> sent;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(curves[static_cast<std::size_t>(12 + i)].Finish());
  }
  box.top = 60 + 4 * 205;
  DrawLinePanel(canvas, box, "panel-pose-sent", "pose inputs sent", "", sent);
}

}  // namespace kelmactl
