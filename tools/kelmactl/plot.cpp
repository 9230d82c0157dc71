#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "recording_file.h"

namespace kelmactl {
namespace {

using KELMASDK::recording::kFlagAxisProcessing;
using KELMASDK::recording::kFlagLANMode;
using KELMASDK::recording::kFlagOriginMode;
using KELMASDK::recording::kFlagParked;
using KELMASDK::recording::Record;

constexpr double kLeft = 64;
constexpr double kRight = 150;  // room for the legend
constexpr double kTop = 56;
constexpr double kPanelHeight = 200;
constexpr double kPanelGap = 36;
// Enough points for a smooth line at this width; longer recordings are thinned out.
constexpr std::size_t kMaxPoints = 3000;

constexpr Color kInk{0.15, 0.15, 0.15};
constexpr Color kGrid{0.88, 0.88, 0.88};
constexpr Color kPark{0.85, 0.15, 0.1};
constexpr Color kMode{0.2, 0.35, 0.75};
constexpr Color kPalette[] = {{0.12, 0.47, 0.71}, {1.0, 0.5, 0.05},  {0.17, 0.63, 0.17},
                              {0.84, 0.15, 0.16}, {0.58, 0.4, 0.74}, {0.55, 0.34, 0.29}};

struct Series {
  const char* name;
  std::function<float(const Record&)> value;
};

struct Panel {
  const char* id;
  const char* title;
  double low;
  double high;
  std::vector<Series> series;
};

std::vector<Panel> Panels(const std::vector<Record>& records) {
  Panel targets{"panel-targets", "Actuator targets (as sent)", 0.0, 1.0, {}};
  static const char* const kTargetNames[] = {"actuator 1", "actuator 2", "actuator 3",
                                             "actuator 4", "actuator 5", "actuator 6"};
  for (int i = 0; i < 6; ++i) {
    // A four-axis seat has no actuators 5 and 6: their targets sit at the lower limit.
    const bool used = i < 4 || std::any_of(records.begin(), records.end(),
                                           [i](const Record& r) { return r.targets[i] > 0.011F; });
    if (used) {
      targets.series.push_back({kTargetNames[i], [i](const Record& r) { return r.targets[i]; }});
    }
  }
  Panel pose{"panel-pose",
             "Pose inputs",
             -1.0,
             1.0,
             {{"roll", [](const Record& r) { return r.packet.roll; }},
              {"pitch", [](const Record& r) { return r.packet.pitch; }},
              {"yaw", [](const Record& r) { return r.packet.yaw; }},
              {"heave", [](const Record& r) { return r.packet.heave; }},
              {"sway", [](const Record& r) { return r.packet.sway; }},
              {"surge", [](const Record& r) { return r.packet.surge; }}}};
  Panel speed{"panel-speed",
              "Speed and acceleration",
              0.0,
              1.0,
              {{"speed 1-3", [](const Record& r) { return r.packet.speedAxis123; }},
               {"accel 1-3", [](const Record& r) { return r.packet.accelAxis123; }},
               {"speed 4", [](const Record& r) { return r.packet.speedAxis4; }},
               {"accel 4", [](const Record& r) { return r.packet.accelAxis4; }}}};
  return {targets, pose, speed};
}

// A value with the given number of decimals.
std::string Format(int decimals, double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// 1, 2 or 5 times a power of ten, giving about six ticks over the span.
double TickStep(double span) {
  const double raw = std::max(span, 1e-3) / 6.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) {
      return m * power;
    }
  }
  return 10.0 * power;
}

struct Frame {
  double x0;
  double width;
  double seconds;
  double X(double t) const { return x0 + width * (seconds > 0 ? t / seconds : 0.0); }
};

struct Marker {
  double at;
  std::string label;
};

// Mode changes between consecutive records.
std::vector<Marker> ModeChanges(const std::vector<Record>& records) {
  std::vector<Marker> markers;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const uint16_t before = records[i - 1].flags;
    const uint16_t now = records[i].flags;
    const double t = SecondsSinceStart(records, i);
    if (((before ^ now) & kFlagOriginMode) != 0) {
      markers.push_back({t, (now & kFlagOriginMode) != 0 ? "origin on" : "origin off"});
    }
    if (((before ^ now) & kFlagAxisProcessing) != 0) {
      markers.push_back(
          {t, (now & kFlagAxisProcessing) != 0 ? "axis processing on" : "axis processing off"});
    }
    if (((before ^ now) & kFlagLANMode) != 0) {
      markers.push_back({t, (now & kFlagLANMode) != 0 ? "LAN mode" : "serial mode"});
    }
  }
  return markers;
}

// Spans of records with the parked flag, from the first parked record to the next unparked one.
std::vector<std::pair<double, double>> Parks(const std::vector<Record>& records) {
  std::vector<std::pair<double, double>> spans;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((records[i].flags & kFlagParked) == 0) {
      continue;
    }
    const double start = SecondsSinceStart(records, i);
    while (i + 1 < records.size() && (records[i + 1].flags & kFlagParked) != 0) {
      ++i;
    }
    const std::size_t end = std::min(i + 1, records.size() - 1);
    spans.emplace_back(start, SecondsSinceStart(records, end));
  }
  return spans;
}

void DrawPanel(Canvas& canvas, const Panel& panel, const std::vector<Record>& records,
               const Frame& frame, double top, bool timeLabels) {
  canvas.BeginGroup(panel.id, "panel");
  canvas.Text({frame.x0, top - 8}, panel.title, 14, kInk, Anchor::Start, true);
  const auto y = [&](double v) {
    const double clamped = std::clamp(v, panel.low, panel.high);
    return top + kPanelHeight * (panel.high - clamped) / (panel.high - panel.low);
  };
  const double valueStep = (panel.high - panel.low) / 4.0;
  for (int i = 0; i <= 4; ++i) {
    const double v = panel.low + valueStep * i;
    canvas.Line({frame.x0, y(v)}, {frame.x0 + frame.width, y(v)}, kGrid, 1, false);
    canvas.Text({frame.x0 - 6, y(v) + 4}, Format(valueStep < 0.5 ? 2 : 1, v), 11, kInk, Anchor::End,
                false);
  }
  const double step = TickStep(frame.seconds);
  for (double t = 0; t <= frame.seconds + 1e-9; t += step) {
    canvas.Line({frame.X(t), top}, {frame.X(t), top + kPanelHeight}, kGrid, 1, false);
    if (timeLabels) {
      canvas.Text({frame.X(t), top + kPanelHeight + 15}, Format(step < 1 ? 1 : 0, t), 11, kInk,
                  Anchor::Middle, false);
    }
  }
  const std::size_t stride = std::max<std::size_t>(1, records.size() / kMaxPoints);
  for (std::size_t s = 0; s < panel.series.size(); ++s) {
    const Series& series = panel.series[s];
    const Color color = kPalette[s % std::size(kPalette)];
    canvas.BeginGroup("", "series");
    // A value that is no number breaks the line.
    std::vector<Point> points;
    for (std::size_t i = 0; i < records.size(); i += stride) {
      const float v = series.value(records[i]);
      if (!std::isfinite(v)) {
        canvas.Polyline(points, color, 1.5);
        points.clear();
        continue;
      }
      // A packet holds until the next one: steps, not slopes.
      const double x = frame.X(SecondsSinceStart(records, i));
      if (!points.empty()) {
        points.push_back({x, points.back().y});
      }
      points.push_back({x, y(v)});
    }
    canvas.Polyline(points, color, 1.5);
    const double legendY = top + 14 + 18 * static_cast<double>(s);
    const double legendX = frame.x0 + frame.width + 14;
    canvas.Line({legendX, legendY - 4}, {legendX + 20, legendY - 4}, color, 3, false);
    canvas.Text({legendX + 26, legendY}, series.name, 12, kInk, Anchor::Start, false);
    canvas.EndGroup();
  }
  canvas.Frame(frame.x0, top, frame.width, kPanelHeight, kInk, 1);
  canvas.EndGroup();
}

}  // namespace

void DrawPlot(const std::vector<Record>& records, const std::string& title, Canvas& canvas) {
  const double seconds = SecondsSinceStart(records, records.size() - 1);
  const Frame frame{kLeft, kPlotWidth - kLeft - kRight, seconds};
  canvas.Text({kLeft, 26}, title, 16, kInk, Anchor::Start, true);
  const std::vector<Panel> panels = Panels(records);
  const double bottom = kTop + 3 * kPanelHeight + 2 * kPanelGap;

  // The marks go under the lines, across every panel.
  for (const auto& [start, end] : Parks(records)) {
    canvas.BeginGroup("", "park");
    const double x = frame.X(start);
    const double w = std::max(2.0, frame.X(end) - x);
    canvas.Rect(x, kTop, w, bottom - kTop, kPark, 0.15);
    canvas.Text({x + 3, kTop + 12}, "park", 11, kPark, Anchor::Start, true);
    canvas.EndGroup();
  }
  for (const Marker& marker : ModeChanges(records)) {
    canvas.BeginGroup("", "mode-change");
    const double x = frame.X(marker.at);
    canvas.Line({x, kTop - 4}, {x, bottom}, kMode, 1.2, true);
    canvas.Text({x + 3, bottom + 30}, marker.label, 11, kMode, Anchor::Start, false);
    canvas.EndGroup();
  }
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const double top = kTop + static_cast<double>(p) * (kPanelHeight + kPanelGap);
    DrawPanel(canvas, panels[p], records, frame, top, p + 1 == panels.size());
  }
  canvas.Text({frame.x0 + frame.width / 2, bottom + 46}, "time (s)", 12, kInk, Anchor::Middle,
              false);
}

}  // namespace kelmactl
