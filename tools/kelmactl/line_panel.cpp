/*
 * Draws one framed chart of several curves on a shared value axis and a time axis from 0 to
 * box.seconds. A first pass over the curves finds the value range, which fixes the scale for the
 * zero line, the range labels and the points. The curves are then drawn in the order given, each
 * with its own legend line at the top right.
 */
#include "line_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace kelmactl {

void DrawLinePanel(Canvas& canvas, const PanelBox& box, const std::string& id,
                   const std::string& title, const std::string& unit,
                   const std::vector<Curve>& curves) {
  const Color grey{0.6, 0.6, 0.6};
  const Color black{0, 0, 0};
  canvas.BeginGroup(id, "panel");
  canvas.Text({box.left, box.top - 8}, title, 14, black, Anchor::Start, true);
  canvas.Frame(box.left, box.top, box.width, box.height, grey, 1);
  // Both ends start at 0, so the range includes zero and the dashed zero line falls inside the
  // frame.
  double low = 0.0;
  double high = 0.0;
  for (const Curve& curve : curves) {
    for (const double v : curve.values) {
      if (std::isfinite(v)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
  }
  // Curves that are zero throughout would make the scale divide by zero; a range of 0 to 1 puts
  // them on the bottom edge instead.
  if (high - low < 1e-12) {
    high = low + 1.0;
  }
  // Canvas y grows downwards, so low maps to the bottom. With a range of -1 to 3 and a height of
  // 170, zero lies 42.5 above the bottom edge.
  const auto y = [&](double v) {
    return box.top + box.height - (v - low) / (high - low) * box.height;
  };
  canvas.Line({box.left, y(0.0)}, {box.left + box.width, y(0.0)}, grey, 0.5, true);
  char label[48];
  std::snprintf(label, sizeof(label), "%.4g %s", high, unit.c_str());
  canvas.Text({box.left - 4, box.top + 10}, label, 10, black, Anchor::End, false);
  std::snprintf(label, sizeof(label), "%.4g", low);
  canvas.Text({box.left - 4, box.top + box.height}, label, 10, black, Anchor::End, false);
  // 12 s get a label every 2 s; 95 s get one every ceil(9.5) = 10 s.
  const double step = box.seconds > 20 ? std::ceil(box.seconds / 10) : 2.0;
  // The small margin keeps the last label when rounding carries s just past the end.
  for (double s = 0; s <= box.seconds + 1e-9; s += step) {
    const double x = box.left + box.width * s / box.seconds;
    std::snprintf(label, sizeof(label), "%g s", s);
    canvas.Text({x, box.top + box.height + 14}, label, 10, black, Anchor::Middle, false);
  }
  double legend = box.top + 16;
  // Each line of a panel its own dash, so that lines on top of each other stay told apart.
  constexpr Dash kDashes[] = {Dash::Solid, Dash::Dashed, Dash::Dotted, Dash::DashDot};
  std::size_t index = 0;
  for (const Curve& curve : curves) {
    const Dash dash = kDashes[index++ % std::size(kDashes)];
    std::vector<Point> points;
    const std::size_t n = curve.values.size();
    for (std::size_t i = 0; i < n; ++i) {
      // A skipped value does not break the line: its neighbours are joined directly.
      if (!std::isfinite(curve.values[i])) {
        continue;
      }
      // The times count only when there is one for each value; otherwise the values are spread
      // evenly from 0 to box.seconds.
      const double t = curve.times.size() == n
                           ? curve.times[i]
                           : box.seconds * static_cast<double>(i) / static_cast<double>(n - 1);
      points.push_back({box.left + box.width * t / box.seconds, y(curve.values[i])});
    }
    canvas.Polyline(points, curve.color, 1.5, dash);
    canvas.Text({box.left + box.width - 6, legend}, curve.label, 11, curve.color, Anchor::End,
                false);
    legend += 14;
  }
  canvas.EndGroup();
}

}  // namespace kelmactl
