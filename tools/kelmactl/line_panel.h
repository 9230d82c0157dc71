// A panel of lines over time, its range from the data, for kelmactl cueing and plot --cueing.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

namespace kelmactl {

struct Curve {
  std::string label;
  Color color;
  // Values at evenly spaced times, or with `times` set, at those times.
  std::vector<double> values;
  std::vector<double> times = {};
};

struct PanelBox {
  double left = 70;
  double top = 0;
  double width = 800;
  double height = 170;
  // The time axis: 0 to this many seconds.
  double seconds = 1;
};

void DrawLinePanel(Canvas& canvas, const PanelBox& box, const std::string& id,
                   const std::string& title, const std::string& unit,
                   const std::vector<Curve>& curves);

inline constexpr Color kRed{0.8, 0.1, 0.1};
inline constexpr Color kGreen{0.1, 0.55, 0.1};
inline constexpr Color kBlue{0.1, 0.2, 0.8};

}  // namespace kelmactl
