#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "sent_motion.h"

namespace kelmactl {
namespace {

constexpr double kLeft = 64;
constexpr double kRight = 160;  // room for the legend
constexpr double kTop = 56;
constexpr double kPanelHeight = 200;
constexpr double kPanelGap = 36;
constexpr double kInset = 6;
constexpr Color kInk{0.15, 0.15, 0.15};
constexpr Color kGrid{0.88, 0.88, 0.88};
constexpr Color kPark{0.85, 0.15, 0.1};
constexpr Color kMode{0.2, 0.35, 0.75};
constexpr Color kResume{0.95, 0.6, 0.1};
constexpr Color kGap{0.45, 0.45, 0.45};
constexpr Color kNote{0.4, 0.4, 0.4};
constexpr Color kClamp{0.55, 0.1, 0.6};
constexpr Color kEndStop{0.75, 0.35, 0.0};
constexpr Color kProfileMark{0.1, 0.5, 0.45};
// The range the cycle keeps every actuator target in, and how near an end counts as at it.
constexpr float kTargetLow = 0.01F;
constexpr float kTargetHigh = 0.99F;
constexpr float kAtEnd = 1e-4F;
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

// The median of the steps between records, from a histogram of logarithmic bins (1 % wide),
// each with the sum of its steps: a fixed size whatever the recording's length.
class StepMedian {
 public:
  void Add(uint64_t ns) {
    const std::size_t bin = Bin(ns);
    ++count_[bin];
    sum_[bin] += static_cast<double>(ns);
    ++total_;
  }
  // In seconds: the mean of the bin that holds the middle step (0 without steps).
  double Seconds() const {
    uint64_t seen = 0;
    for (std::size_t bin = 0; bin < kBins; ++bin) {
      seen += count_[bin];
      if (count_[bin] > 0 && seen > total_ / 2) {
        return sum_[bin] / static_cast<double>(count_[bin]) / 1e9;
      }
    }
    return 0.0;
  }

 private:
  static constexpr std::size_t kBins = 4500;  // 1.01^4500 lies beyond 2^64
  static std::size_t Bin(uint64_t ns) {
    if (ns == 0) {
      return 0;
    }
    const double at = std::log(static_cast<double>(ns)) / std::log(1.01);
    return std::min<std::size_t>(kBins - 1, 1 + static_cast<std::size_t>(at));
  }
  std::vector<uint64_t> count_ = std::vector<uint64_t>(kBins, 0);
  std::vector<double> sum_ = std::vector<double>(kBins, 0.0);
  uint64_t total_ = 0;
};

// The telemetry that the cueing cycles' filters held (cycles without cueing leave a break), on
// a range that holds its largest value.
Panel TelemetryPanel(float largest) {
  static const char* const kNames[6] = {"accelX",   "accelY",    "accelZ",
                                        "rateRoll", "ratePitch", "rateYaw"};
  double bound = 0.5;
  while (bound < largest) {
    bound *= 2.0;
  }
  Panel panel{"panel-telemetry", "Telemetry (m/s^2, rad/s; cueing cycles)", -bound, bound, {}};
  for (int i = 0; i < 6; ++i) {
    panel.series.push_back({kNames[i], [i](const Sample& s) {
                              return (s.record->flags & KELMA_RECORD_CUEING) != 0
                                         ? s.record->telemetry[i]
                                         : std::numeric_limits<float>::quiet_NaN();
                            }});
  }
  return panel;
}

// A profile's identity as the plot names it.
std::string ProfileName(uint32_t identity) {
  if (identity == 0) {
    return "no profile";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "profile %08X", identity);
  return text;
}

// What the pose panel shows: the recorder takes the packet after the profile and the cueing.
const char* PoseTitle(const PlotSurvey& survey) {
  if (survey.profile) {
    return survey.cueing ? "Pose inputs (after the profile, cueing added)"
                         : "Pose inputs (after the profile)";
  }
  return survey.cueing ? "Pose inputs (as the host wrote them, cueing added)"
                       : "Pose inputs (as the host wrote them)";
}

std::vector<Panel> Panels(const PlotSurvey& survey) {
  Panel targets{"panel-targets", "Actuator targets (as sent)", 0.0, 1.0, {}};
  for (int i = 0; i < 6; ++i) {
    // A four-axis seat has no actuators 5 and 6: their targets sit at the lower limit.
    if (i < 4 || survey.actuatorUsed[i]) {
      targets.series.push_back({"actuator " + std::to_string(i + 1),
                                [i](const Sample& s) { return s.sent.targets[i]; }});
    }
  }
  const auto packet = [](float _kelma_data_packet::*member) {
    return [member](const Sample& s) { return s.record->packet.*member; };
  };
  Panel pose{"panel-pose",
             PoseTitle(survey),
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
  if (survey.cueing) {
    panels.push_back(TelemetryPanel(survey.largestTelemetry));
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

struct Span {
  double start;
  double end;
};

// Spans of records with a flag, from the first such record to the next one without (or the
// last record), as the records come.
class SpanTracker {
 public:
  explicit SpanTracker(uint32_t flag = 0) : flag_(flag) {}
  void Add(const Record& record, double t) { Add((record.flags & flag_) != 0, t); }
  void Add(bool on, double t) {
    if (on && !open_) {
      open_ = true;
      start_ = t;
    } else if (!on && open_) {
      open_ = false;
      spans_.push_back({start_, t});
    }
    last_ = t;
  }
  std::vector<Span> Finish() {
    if (open_) {
      spans_.push_back({start_, last_});
      open_ = false;
    }
    return spans_;
  }

 private:
  uint32_t flag_;
  bool open_ = false;
  double start_ = 0;
  double last_ = 0;
  std::vector<Span> spans_;
};

// One series' line, reduced to the plot's pixel columns as the records come: in each column the
// first and last value and the two extremes between them, so that the points do not grow with
// the recording's length and no peak is lost. A packet holds until the next one: steps, not
// slopes.
class Trace {
 public:
  // A value at x (its y); a record after a gap or a value that is no number breaks the line.
  void Add(double x, double y) {
    const long column = std::lround(std::floor(x));
    if (count_ > 0 && column != column_) {
      Flush();
    }
    if (count_ == 0) {
      column_ = column;
      xFirst_ = x;
      yFirst_ = y;
      yLow_ = yHigh_ = y;
      lowFirst_ = true;
    }
    if (y < yLow_) {
      yLow_ = y;
      lowFirst_ = false;
    }
    if (y > yHigh_) {
      yHigh_ = y;
      lowFirst_ = true;
    }
    // lowFirst_: the low extreme came before the high one (the latest extreme is the second).
    xLast_ = x;
    yLast_ = y;
    ++count_;
  }
  void Break() {
    Flush();
    if (!points_.empty()) {
      lines_.push_back(std::move(points_));
      points_.clear();
    }
  }
  std::vector<std::vector<Point>> Finish() {
    Break();
    return std::move(lines_);
  }

 private:
  void Flush() {
    if (count_ == 0) {
      return;
    }
    const auto put = [this](double x, double y) {
      if (!points_.empty()) {
        points_.push_back({x, points_.back().y});
      }
      points_.push_back({x, y});
    };
    put(xFirst_, yFirst_);
    if (count_ > 1) {
      const double middle = (xFirst_ + xLast_) / 2;
      const double second = lowFirst_ ? yHigh_ : yLow_;
      const double first = lowFirst_ ? yLow_ : yHigh_;
      if (first != yFirst_) {
        points_.push_back({middle, first});
      }
      if (second != first) {
        points_.push_back({middle, second});
      }
      put(xLast_, yLast_);
    }
    count_ = 0;
  }

  std::vector<std::vector<Point>> lines_;
  std::vector<Point> points_;
  long column_ = 0;
  std::size_t count_ = 0;
  double xFirst_ = 0, yFirst_ = 0, xLast_ = 0, yLast_ = 0, yLow_ = 0, yHigh_ = 0;
  bool lowFirst_ = true;
};

// The width a label takes: about one character's width each, a tenth more in bold, and the
// margin of its light box.
double LabelWidth(const std::string& text, bool bold) {
  return (bold ? 1.1 : 1.0) * kCharWidth * static_cast<double>(text.size()) + (bold ? 4 : 0);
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

  // `bold` labels are wider. Row -1 when every row is taken there: the label is left out rather
  // than drawn over another.
  Place Put(double at, const std::string& text, bool bold = false) {
    const double width = LabelWidth(text, bold);
    Place place{at + 3, Anchor::Start, 0};
    if (place.x + width > right_) {
      place = {at - 3, Anchor::End, 0};
    }
    const double from = place.anchor == Anchor::Start ? place.x : place.x - width;
    for (int row = 0; row < kLabelRows; ++row) {
      const bool clear = std::none_of(taken_.begin(), taken_.end(), [&](const Taken& t) {
        return t.row == row && from < t.to + 4 && t.from < from + width + 4;
      });
      if (clear) {
        place.row = row;
        taken_.push_back({from, from + width, place.row});
        return place;
      }
    }
    place.row = -1;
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

// What one panel's series make of the records: each series' lines, and for each series the
// earlier one it equals at every record (-1 for none).
struct PanelTraces {
  std::vector<Trace> traces;
  std::vector<std::vector<bool>> same;  // same[s][e]: series s equals the earlier e throughout
};

// The y of a value in a panel at `top`. The ends of the range lie a little inside the frame, so
// that a line there (the origin pose at 1.0 or 0.0) is not hidden by it.
double ValueY(const Panel& panel, double top, double v) {
  const double clamped = std::clamp(v, panel.low, panel.high);
  return top + kInset +
         (kPanelHeight - 2 * kInset) * (panel.high - clamped) / (panel.high - panel.low);
}

double PanelTop(std::size_t p) {
  return kTop + static_cast<double>(p) * (kPanelHeight + kPanelGap);
}

void DrawPanel(Canvas& canvas, const Panel& panel, PanelTraces& traced, const Frame& frame,
               double top, bool timeLabels) {
  canvas.BeginGroup(panel.id, "panel");
  canvas.Text({frame.x0, top - 8}, panel.title, 14, kInk, Anchor::Start, true);
  const auto y = [&](double v) { return ValueY(panel, top, v); };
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
  double legendY = top + 14;
  for (std::size_t s = 0; s < panel.series.size(); ++s) {
    const Series& series = panel.series[s];
    const Color color = kPalette[s % std::size(kPalette)];
    // Lines on top of each other are told apart by their dashes (and the legend says so).
    const Dash dash = kDashes[s % std::size(kDashes)];
    std::string id = std::string(panel.id) + "-" + series.name;
    std::replace(id.begin(), id.end(), ' ', '-');
    canvas.BeginGroup("series-" + id.substr(std::string("panel-").size()), "series");
    for (const std::vector<Point>& line : traced.traces[s].Finish()) {
      canvas.Polyline(line, color, 1.5, dash);
    }
    const double legendX = frame.x0 + frame.width + 14;
    canvas.Polyline({{legendX, legendY - 4}, {legendX + 22, legendY - 4}}, color, 2.5, dash);
    canvas.Text({legendX + 28, legendY}, series.name, 12, kInk, Anchor::Start, false);
    legendY += 17;
    for (std::size_t earlier = 0; earlier < s; ++earlier) {
      if (traced.same[s][earlier]) {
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

PlotSurvey Survey(RecordingFile& file) {
  PlotSurvey survey;
  StepMedian median;
  Record record{};
  int64_t previous = 0;
  while (file.Next(record)) {
    if (survey.records == 0) {
      survey.firstNs = record.timeNs;
    } else {
      median.Add(NsBetween(previous, record.timeNs));
    }
    previous = record.timeNs;
    survey.lastNs = record.timeNs;
    ++survey.records;
    survey.sixAxis = survey.sixAxis || record.targets[4] > 0.011F || record.targets[5] > 0.011F;
    for (int i = 0; i < 6; ++i) {
      survey.actuatorUsed[i] = survey.actuatorUsed[i] || record.targets[i] > 0.011F;
    }
    survey.profile = survey.profile || (record.flags & KELMA_RECORD_PROFILE) != 0;
    if ((record.flags & KELMA_RECORD_CUEING) != 0) {
      survey.cueing = true;
      for (int i = 0; i < 6; ++i) {
        survey.largestTelemetry = std::max(survey.largestTelemetry, std::fabs(record.telemetry[i]));
      }
    }
  }
  survey.medianStepSeconds = median.Seconds();
  file.Rewind();
  return survey;
}

double PlotSurvey::Seconds() const { return static_cast<double>(NsBetween(firstNs, lastNs)) / 1e9; }

int PlotHeight(const PlotSurvey& survey) {
  return survey.cueing ? kPlotHeight + static_cast<int>(kPanelHeight + kPanelGap) : kPlotHeight;
}

void DrawPlot(RecordingFile& file, const PlotSurvey& survey, const std::string& title,
              Canvas& canvas) {
  const double seconds = survey.Seconds();
  const Frame frame{kLeft, kPlotWidth - kLeft - kRight, seconds};
  canvas.Text({kLeft, 26}, title, 16, kInk, Anchor::Start, true);
  const std::vector<Panel> panels = Panels(survey);
  const auto count = static_cast<double>(panels.size());
  const double bottom = kTop + count * kPanelHeight + (count - 1) * kPanelGap;
  const double right = frame.x0 + frame.width;

  float origin[6] = {};
  kelma_model_origin(survey.sixAxis ? 2 : 0, origin);
  // A stretch between two records longer than kGapCycles typical cycles (the median step) and
  // kMinGapSeconds had no records, unless the first of them is parked: a parked seat runs no
  // cycles until the host writes again, it holds its origin.
  const double gapLimit = std::max(kMinGapSeconds, kGapCycles * survey.medianStepSeconds);
  const bool findGaps = survey.records >= 3;

  std::vector<PanelTraces> traced(panels.size());
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const std::size_t n = panels[p].series.size();
    traced[p].traces.resize(n);
    traced[p].same.assign(n, std::vector<bool>(n, true));
  }
  SpanTracker parks(KELMA_RECORD_PARKED);
  SpanTracker resumes(KELMA_RECORD_GENTLE_RESUME);
  // The cycle limited a pose input the packet held beyond -1 to 1 (a clamp), or sent an
  // actuator to the end of its range (an end stop); origin mode and parks send the origin pose.
  SpanTracker clamps;
  SpanTracker endStops;
  std::vector<Span> gaps;
  std::vector<Marker> modeChanges;
  std::vector<Marker> profileChanges;
  uint32_t profileBefore = 0;
  Record record{};
  uint32_t before = 0;
  double previousT = 0;
  bool first = true;
  std::vector<float> values;
  while (file.Next(record)) {
    const double t = static_cast<double>(NsBetween(survey.firstNs, record.timeNs)) / 1e9;
    bool afterGap = false;
    if (!first) {
      const uint32_t now = record.flags;
      if (((before ^ now) & KELMA_RECORD_ORIGIN_MODE) != 0) {
        modeChanges.push_back(
            {t, (now & KELMA_RECORD_ORIGIN_MODE) != 0 ? "origin on" : "origin off"});
      }
      if (((before ^ now) & KELMA_RECORD_AXIS_PROCESSING) != 0) {
        modeChanges.push_back({t, (now & KELMA_RECORD_AXIS_PROCESSING) != 0
                                      ? "axis processing on"
                                      : "axis processing off"});
      }
      if (((before ^ now) & KELMA_RECORD_LAN) != 0) {
        modeChanges.push_back({t, (now & KELMA_RECORD_LAN) != 0 ? "LAN mode" : "serial mode"});
      }
      const uint32_t profileNow = (now & KELMA_RECORD_PROFILE) != 0 ? record.profile : 0;
      if (profileNow != profileBefore) {
        profileChanges.push_back({t, ProfileName(profileNow)});
      }
      if (findGaps && t - previousT > gapLimit && (before & KELMA_RECORD_PARKED) == 0) {
        gaps.push_back({previousT, t});
        afterGap = true;
      }
    }
    parks.Add(record, t);
    resumes.Add(record, t);
    const Sample sample{&record, Sent(record, origin)};
    const bool drivenToOrigin =
        (record.flags & (KELMA_RECORD_ORIGIN_MODE | KELMA_RECORD_PARKED)) != 0;
    bool clamped = false;
    for (const float* input = &record.packet.roll; input <= &record.packet.surge; ++input) {
      clamped = clamped || std::fabs(*input) > 1.0F;
    }
    clamps.Add(clamped && !drivenToOrigin, t);
    bool atEnd = false;
    for (int i = 0; i < 6; ++i) {
      const bool used = i < 4 || survey.actuatorUsed[i];
      atEnd = atEnd || (used && (sample.sent.targets[i] <= kTargetLow + kAtEnd ||
                                 sample.sent.targets[i] >= kTargetHigh - kAtEnd));
    }
    endStops.Add(atEnd && !drivenToOrigin && (record.flags & KELMA_RECORD_LAN) == 0, t);
    const double x = frame.X(t);
    for (std::size_t p = 0; p < panels.size(); ++p) {
      const Panel& panel = panels[p];
      PanelTraces& panelTraces = traced[p];
      values.resize(panel.series.size());
      for (std::size_t s = 0; s < panel.series.size(); ++s) {
        const float v = panel.series[s].value(sample);
        values[s] = v;
        for (std::size_t e = 0; e < s; ++e) {
          if (panelTraces.same[s][e] && !(values[e] == v)) {
            panelTraces.same[s][e] = false;
          }
        }
        Trace& trace = panelTraces.traces[s];
        if (afterGap || !std::isfinite(v)) {
          trace.Break();
        }
        if (std::isfinite(v)) {
          trace.Add(x, ValueY(panel, PanelTop(p), v));
        }
      }
    }
    before = record.flags;
    profileBefore = (record.flags & KELMA_RECORD_PROFILE) != 0 ? record.profile : 0;
    previousT = t;
    first = false;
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
    const LabelRows::Place place = top.Put(x, label, true);
    if (place.row < 0) {
      canvas.EndGroup();
      return;
    }
    // On a light box of its own, so that it stays legible over the lines.
    const double width = LabelWidth(label, true);
    const double baseline = kTop + kLabelRow * (place.row + 1);
    canvas.Rect(place.anchor == Anchor::Start ? place.x - 2 : place.x - width + 2, baseline - 10,
                width, 13, Color{1, 1, 1}, 0.75);
    canvas.Text({place.x, baseline}, label, 11, color, place.anchor, true);
    canvas.EndGroup();
  };
  for (const Span& span : parks.Finish()) {
    shade("park", span, kPark, 0.15, "park");
  }
  for (const Span& span : resumes.Finish()) {
    shade("gentle-resume", span, kResume, 0.18, "gentle resume");
  }
  for (const Span& span : gaps) {
    shade("gap", span, kGap, 0.12, "gap " + Format(1, span.end - span.start) + " s");
  }
  for (const Span& span : clamps.Finish()) {
    shade("clamp", span, kClamp, 0.16, "clamp");
  }
  for (const Span& span : endStops.Finish()) {
    shade("end-stop", span, kEndStop, 0.16, "end stop");
  }
  LabelRows below(right);
  const auto mark = [&](const char* kind, const Marker& marker, Color color) {
    canvas.BeginGroup("", kind);
    const double x = frame.X(marker.at);
    canvas.Line({x, kTop - 4}, {x, bottom}, color, 1.2, true);
    const LabelRows::Place place = below.Put(x, marker.label);
    if (place.row >= 0) {
      canvas.Text({place.x, bottom + 30 + 14 * place.row}, marker.label, 11, color, place.anchor,
                  false);
    }
    canvas.EndGroup();
  };
  for (const Marker& marker : modeChanges) {
    mark("mode-change", marker, kMode);
  }
  for (const Marker& marker : profileChanges) {
    mark("profile-change", marker, kProfileMark);
  }
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const double panelTop = PanelTop(p);
    DrawPanel(canvas, panels[p], traced[p], frame, panelTop, p + 1 == panels.size());
  }
  canvas.Text({right, bottom + 30 + 14 * kLabelRows}, "time (s)", 12, kInk, Anchor::End, false);
}

}  // namespace kelmactl
