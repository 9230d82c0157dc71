#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "recording_file.h"
#include "sent_motion.h"

namespace kelmactl {
namespace {

using KELMASDK::recording::kFlagAxisProcessing;
using KELMASDK::recording::kFlagCueing;
using KELMASDK::recording::kFlagGentleResume;
using KELMASDK::recording::kFlagLANMode;
using KELMASDK::recording::kFlagOriginMode;
using KELMASDK::recording::kFlagParked;
using KELMASDK::recording::Record;

constexpr double kLeft = 64;
constexpr double kRight = 160;  // room for the legend
constexpr double kTop = 56;
constexpr double kPanelHeight = 200;
constexpr double kPanelGap = 36;
constexpr double kInset = 6;
// Enough points for a smooth line at this width; longer recordings are thinned out.
constexpr std::size_t kMaxPoints = 3000;

constexpr Color kInk{0.15, 0.15, 0.15};
constexpr Color kGrid{0.88, 0.88, 0.88};
constexpr Color kPark{0.85, 0.15, 0.1};
constexpr Color kMode{0.2, 0.35, 0.75};
constexpr Color kResume{0.95, 0.6, 0.1};
constexpr Color kGap{0.45, 0.45, 0.45};
constexpr Color kNote{0.4, 0.4, 0.4};
constexpr Dash kDashes[] = {Dash::Solid, Dash::Dashed, Dash::Dotted, Dash::DashDot};
// A stretch between two records longer than this many typical cycles (and 0.2 s) had no
// records: a lost link, a reconnection, a recording paused.
constexpr double kGapCycles = 5.0;
constexpr double kMinGapSeconds = 0.2;
// The labels' rows: marks' labels at the top of the panels, mode changes' below the time axis.
constexpr double kLabelRow = 12;
constexpr int kLabelRows = 3;
// About the width of one character of the 11-point labels.
constexpr double kCharWidth = 6.4;
constexpr Color kPalette[] = {{0.12, 0.47, 0.71}, {1.0, 0.5, 0.05},  {0.17, 0.63, 0.17},
                              {0.84, 0.15, 0.16}, {0.58, 0.4, 0.74}, {0.55, 0.34, 0.29}};

// A record with what its cycle sent.
struct Sample {
  const Record* record;
  SentMotion sent;
};

struct Series {
  std::string name;
  std::function<float(const Sample&)> value;
};

struct Panel {
  const char* id;
  const char* title;
  double low;
  double high;
  std::vector<Series> series;
};

bool HasCueing(const std::vector<Record>& records) {
  return std::any_of(records.begin(), records.end(),
                     [](const Record& r) { return (r.flags & kFlagCueing) != 0; });
}

// The telemetry that the cueing cycles' filters held (cycles without cueing leave a break), on
// a range that holds its largest value.
Panel TelemetryPanel(const std::vector<Record>& records) {
  static const char* const kNames[6] = {"accelX",   "accelY",    "accelZ",
                                        "rateRoll", "ratePitch", "rateYaw"};
  float largest = 0.0F;
  for (const Record& r : records) {
    for (int i = 0; (r.flags & kFlagCueing) != 0 && i < 6; ++i) {
      largest = std::max(largest, std::fabs(r.telemetry[i]));
    }
  }
  double bound = 0.5;
  while (bound < largest) {
    bound *= 2.0;
  }
  Panel panel{"panel-telemetry", "Telemetry (m/s^2, rad/s; cueing cycles)", -bound, bound, {}};
  for (int i = 0; i < 6; ++i) {
    panel.series.push_back({kNames[i], [i](const Sample& s) {
                              return (s.record->flags & kFlagCueing) != 0
                                         ? s.record->telemetry[i]
                                         : std::numeric_limits<float>::quiet_NaN();
                            }});
  }
  return panel;
}

std::vector<Panel> Panels(const std::vector<Record>& records) {
  Panel targets{"panel-targets", "Actuator targets (as sent)", 0.0, 1.0, {}};
  for (int i = 0; i < 6; ++i) {
    // A four-axis seat has no actuators 5 and 6: their targets sit at the lower limit.
    const bool used = i < 4 || std::any_of(records.begin(), records.end(),
                                           [i](const Record& r) { return r.targets[i] > 0.011F; });
    if (used) {
      targets.series.push_back({"actuator " + std::to_string(i + 1),
                                [i](const Sample& s) { return s.sent.targets[i]; }});
    }
  }
  const auto packet = [](float _kelma_data_packet::*member) {
    return [member](const Sample& s) { return s.record->packet.*member; };
  };
  const bool cued = HasCueing(records);
  Panel pose{"panel-pose",
             cued ? "Pose inputs (as the host wrote them, cueing added)"
                  : "Pose inputs (as the host wrote them)",
             -1.0,
             1.0,
             {{"roll", packet(&_kelma_data_packet::roll)},
              {"pitch", packet(&_kelma_data_packet::pitch)},
              {"yaw", packet(&_kelma_data_packet::yaw)},
              {"heave", packet(&_kelma_data_packet::heave)},
              {"sway", packet(&_kelma_data_packet::sway)},
              {"surge", packet(&_kelma_data_packet::surge)}}};
  Panel speed{"panel-speed",
              "Speed and acceleration (as sent)",
              0.0,
              1.0,
              {{"speed 1-3", [](const Sample& s) { return s.sent.speedAxis123; }},
               {"accel 1-3", [](const Sample& s) { return s.sent.accelAxis123; }},
               {"speed 4", [](const Sample& s) { return s.sent.speedAxis4; }},
               {"accel 4", [](const Sample& s) { return s.sent.accelAxis4; }}}};
  std::vector<Panel> panels{targets, pose, speed};
  if (cued) {
    panels.push_back(TelemetryPanel(records));
  }
  return panels;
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

struct Span {
  double start;
  double end;
};

// Spans of records with `flag`, from the first such record to the next one without.
std::vector<Span> SpansOf(const std::vector<Record>& records, uint16_t flag) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((records[i].flags & flag) == 0) {
      continue;
    }
    const double start = SecondsSinceStart(records, i);
    while (i + 1 < records.size() && (records[i + 1].flags & flag) != 0) {
      ++i;
    }
    const std::size_t end = std::min(i + 1, records.size() - 1);
    spans.push_back({start, SecondsSinceStart(records, end)});
  }
  return spans;
}

// The stretches without records: from a record to the next one when they are further apart than
// kGapCycles typical cycles (the median step) and kMinGapSeconds, unless the first of them is
// parked. Returns the index of the record after each gap too.
std::vector<std::pair<Span, std::size_t>> Gaps(const std::vector<Record>& records) {
  std::vector<std::pair<Span, std::size_t>> gaps;
  if (records.size() < 3) {
    return gaps;
  }
  std::vector<double> steps;
  for (std::size_t i = 1; i < records.size(); ++i) {
    steps.push_back(SecondsSinceStart(records, i) - SecondsSinceStart(records, i - 1));
  }
  std::vector<double> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double limit = std::max(kMinGapSeconds, kGapCycles * sorted[sorted.size() / 2]);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // A parked seat runs no cycles until the host writes again: it holds its origin, no gap.
    if (steps[i] > limit && (records[i].flags & kFlagParked) == 0) {
      gaps.push_back({{SecondsSinceStart(records, i), SecondsSinceStart(records, i + 1)}, i + 1});
    }
  }
  return gaps;
}

// Places labels so that none covers another or runs past the plot's right edge into the legends:
// each goes into the first row where it is clear, right-aligned to its mark near the edge.
class LabelRows {
 public:
  explicit LabelRows(double right) : right_(right) {}

  struct Place {
    double x;
    Anchor anchor;
    int row;
  };

  Place Put(double at, const std::string& text) {
    const double width = kCharWidth * static_cast<double>(text.size());
    Place place{at + 3, Anchor::Start, 0};
    if (place.x + width > right_) {
      place = {at - 3, Anchor::End, 0};
    }
    const double from = place.anchor == Anchor::Start ? place.x : place.x - width;
    for (int row = 0; row < kLabelRows; ++row) {
      const bool clear = std::none_of(taken_.begin(), taken_.end(), [&](const Taken& t) {
        return t.row == row && from < t.to + 4 && t.from < from + width + 4;
      });
      if (clear || row + 1 == kLabelRows) {
        place.row = row;
        break;
      }
    }
    taken_.push_back({from, from + width, place.row});
    return place;
  }

 private:
  struct Taken {
    double from;
    double to;
    int row;
  };
  double right_;
  std::vector<Taken> taken_;
};

// True when the two series hold the same value at every sample.
bool Same(const Series& a, const Series& b, const std::vector<Sample>& samples) {
  return std::all_of(samples.begin(), samples.end(),
                     [&](const Sample& s) { return a.value(s) == b.value(s); });
}

void DrawPanel(Canvas& canvas, const Panel& panel, const std::vector<Record>& records,
               const std::vector<Sample>& samples, const std::vector<bool>& afterGap,
               const Frame& frame, double top, bool timeLabels) {
  canvas.BeginGroup(panel.id, "panel");
  canvas.Text({frame.x0, top - 8}, panel.title, 14, kInk, Anchor::Start, true);
  // The ends of the range lie a little inside the frame, so that a line there (the origin pose
  // at 1.0 or 0.0) is not hidden by it.
  const auto y = [&](double v) {
    const double clamped = std::clamp(v, panel.low, panel.high);
    return top + kInset +
           (kPanelHeight - 2 * kInset) * (panel.high - clamped) / (panel.high - panel.low);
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
  double legendY = top + 14;
  for (std::size_t s = 0; s < panel.series.size(); ++s) {
    const Series& series = panel.series[s];
    const Color color = kPalette[s % std::size(kPalette)];
    // Lines on top of each other are told apart by their dashes (and the legend says so).
    const Dash dash = kDashes[s % std::size(kDashes)];
    std::string id = std::string(panel.id) + "-" + series.name;
    std::replace(id.begin(), id.end(), ' ', '-');
    canvas.BeginGroup("series-" + id.substr(std::string("panel-").size()), "series");
    // A value that is no number, and a stretch without records, break the line.
    std::vector<Point> points;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (afterGap[i]) {
        canvas.Polyline(points, color, 1.5, dash);
        points.clear();
      } else if (i % stride != 0 && i + 1 != records.size()) {
        continue;
      }
      const float v = series.value(samples[i]);
      if (!std::isfinite(v)) {
        canvas.Polyline(points, color, 1.5, dash);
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
    canvas.Polyline(points, color, 1.5, dash);
    const double legendX = frame.x0 + frame.width + 14;
    canvas.Polyline({{legendX, legendY - 4}, {legendX + 22, legendY - 4}}, color, 2.5, dash);
    canvas.Text({legendX + 28, legendY}, series.name, 12, kInk, Anchor::Start, false);
    legendY += 17;
    for (std::size_t earlier = 0; earlier < s; ++earlier) {
      if (Same(series, panel.series[earlier], samples)) {
        canvas.Text({legendX + 28, legendY - 3}, "= " + panel.series[earlier].name, 10, kNote,
                    Anchor::Start, false);
        legendY += 13;
        break;
      }
    }
    canvas.EndGroup();
  }
  canvas.Frame(frame.x0, top, frame.width, kPanelHeight, kInk, 1);
  canvas.EndGroup();
}

}  // namespace

int PlotHeight(const std::vector<Record>& records) {
  return HasCueing(records) ? kPlotHeight + static_cast<int>(kPanelHeight + kPanelGap)
                            : kPlotHeight;
}

void DrawPlot(const std::vector<Record>& records, const std::string& title, Canvas& canvas) {
  const double seconds = SecondsSinceStart(records, records.size() - 1);
  const Frame frame{kLeft, kPlotWidth - kLeft - kRight, seconds};
  canvas.Text({kLeft, 26}, title, 16, kInk, Anchor::Start, true);
  const std::vector<Panel> panels = Panels(records);
  const auto count = static_cast<double>(panels.size());
  const double bottom = kTop + count * kPanelHeight + (count - 1) * kPanelGap;
  const double right = frame.x0 + frame.width;

  const KELMASDK::ControllerModel& model = ModelOfRecording(records);
  std::vector<Sample> samples;
  samples.reserve(records.size());
  for (const Record& record : records) {
    samples.push_back({&record, Sent(record, model)});
  }
  const auto gaps = Gaps(records);
  std::vector<bool> afterGap(records.size(), false);
  for (const auto& gap : gaps) {
    afterGap[gap.second] = true;
  }

  // The marks go under the lines, across every panel; their labels at the top, clear of each
  // other and of the legends.
  LabelRows top(right);
  const auto shade = [&](const char* kind, const Span& span, Color color, double opacity,
                         const std::string& label) {
    canvas.BeginGroup("", kind);
    const double x = frame.X(span.start);
    const double w = std::max(2.0, frame.X(span.end) - x);
    canvas.Rect(x, kTop, w, bottom - kTop, color, opacity);
    const LabelRows::Place place = top.Put(x, label);
    // On a light box of its own, so that it stays legible over the lines.
    const double width = 1.1 * kCharWidth * static_cast<double>(label.size()) + 4;  // bold
    const double baseline = kTop + kLabelRow * (place.row + 1);
    canvas.Rect(place.anchor == Anchor::Start ? place.x - 2 : place.x - width + 2, baseline - 10,
                width, 13, Color{1, 1, 1}, 0.75);
    canvas.Text({place.x, baseline}, label, 11, color, place.anchor, true);
    canvas.EndGroup();
  };
  for (const Span& span : SpansOf(records, kFlagParked)) {
    shade("park", span, kPark, 0.15, "park");
  }
  for (const Span& span : SpansOf(records, kFlagGentleResume)) {
    shade("gentle-resume", span, kResume, 0.18, "gentle resume");
  }
  for (const auto& [span, next] : gaps) {
    shade("gap", span, kGap, 0.12, "gap " + Format(1, span.end - span.start) + " s");
  }
  LabelRows below(right);
  for (const Marker& marker : ModeChanges(records)) {
    canvas.BeginGroup("", "mode-change");
    const double x = frame.X(marker.at);
    canvas.Line({x, kTop - 4}, {x, bottom}, kMode, 1.2, true);
    const LabelRows::Place place = below.Put(x, marker.label);
    canvas.Text({place.x, bottom + 30 + 14 * place.row}, marker.label, 11, kMode, place.anchor,
                false);
    canvas.EndGroup();
  }
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const double panelTop = kTop + static_cast<double>(p) * (kPanelHeight + kPanelGap);
    DrawPanel(canvas, panels[p], records, samples, afterGap, frame, panelTop,
              p + 1 == panels.size());
  }
  canvas.Text({right, bottom + 30 + 14 * kLabelRows}, "time (s)", 12, kInk, Anchor::End, false);
}

}  // namespace kelmactl
