// kelmactl cueing: the cueing parameters (the defaults, with the changes given) and the step
// responses of the filters they configure, drawn to SVG or PNG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "canvas.h"
#include "commands.h"
#include "line_panel.h"
#include "motion/cueing_filter.h"
#include "motion/cueing_parameters.h"
#include "picture_file.h"

namespace kelmactl {
namespace {

using KELMASDK::CueingInput;
using KELMASDK::WashoutFilter;

constexpr int kWidth = 900;
constexpr int kHeight = 720;
constexpr double kSeconds = 12.0;
constexpr double kStepS = 0.0005;

struct Field {
  const char* name;
  float* values;
  int count;
};

std::vector<Field> FieldsOf(kelma_cueing& c) {
  return {{"translationGain", c.translationGain, 3},
          {"translationWn", c.translationWn, 3},
          {"translationZeta", c.translationZeta, 3},
          {"translationWb", c.translationWb, 3},
          {"tiltGain", &c.tiltGain, 1},
          {"tiltWn", &c.tiltWn, 1},
          {"tiltZeta", &c.tiltZeta, 1},
          {"tiltRateLimit", &c.tiltRateLimit, 1},
          {"rotationGain", c.rotationGain, 3},
          {"rotationWr", c.rotationWr, 3},
          {"workspace", c.workspace, 6},
          {"channelGain", c.channelGain, 6}};
}

// NAME=VALUE sets every element of the field, NAME[I]=VALUE one.
void Apply(kelma_cueing& c, const std::string& change) {
  const std::size_t equals = change.find('=');
  if (equals == std::string::npos) {
    throw UsageError("--set takes NAME=VALUE or NAME[I]=VALUE, not \"" + change + "\"");
  }
  std::string name = change.substr(0, equals);
  int index = -1;
  if (const std::size_t open = name.find('['); open != std::string::npos) {
    char* end = nullptr;
    index = static_cast<int>(std::strtol(name.c_str() + open + 1, &end, 10));
    if (end == nullptr || *end != ']' || end[1] != '\0') {
      throw UsageError("bad index in \"" + change + "\"");
    }
    name.resize(open);
  }
  char* end = nullptr;
  const std::string text = change.substr(equals + 1);
  const float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0') {
    throw UsageError("\"" + text + "\" is not a number");
  }
  for (const Field& field : FieldsOf(c)) {
    if (name == field.name) {
      if (index >= field.count) {
        throw UsageError(name + " has " + std::to_string(field.count) + " elements");
      }
      for (int i = 0; i < field.count; ++i) {
        if (index < 0 || index == i) {
          field.values[i] = value;
        }
      }
      return;
    }
  }
  throw UsageError("no cueing parameter \"" + name + "\"");
}

void Print(kelma_cueing& c) {
  for (const Field& field : FieldsOf(c)) {
    std::cout << field.name << " =";
    for (int i = 0; i < field.count; ++i) {
      char value[32];
      std::snprintf(value, sizeof(value), " %g", static_cast<double>(field.values[i]));
      std::cout << value;
    }
    std::cout << "\n";
  }
}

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

void Panel(Canvas& canvas, double top, const std::string& id, const std::string& title,
           const std::string& unit, const std::vector<Curve>& curves) {
  PanelBox box;
  box.top = top;
  box.width = kWidth - 100;
  box.seconds = kSeconds;
  DrawLinePanel(canvas, box, id, title, unit, curves);
}

void Draw(const kelma_cueing& c, Canvas& canvas) {
  const Color red = kRed;
  const Color green = kGreen;
  const Color blue = kBlue;
  canvas.Text({kWidth / 2.0, 24}, "Cueing step responses", 16, {0, 0, 0}, Anchor::Middle, true);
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
  Panel(canvas, 60, "panel-translation", "translation (washout)", "m", translation);
  const double deg = 180.0 / KELMASDK::kPi;
  Panel(canvas, 290, "panel-tilt", "tilt coordination", "deg",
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
  Panel(canvas, 520, "panel-rotation", "rotation", "rad", rotation);
}

}  // namespace

int RunCueing(Arguments& args) {
  kelma_cueing c = KELMASDK::DefaultCueing();
  while (const std::optional<std::string> change = args.Option("--set")) {
    Apply(c, *change);
  }
  const std::optional<std::string> out = args.Option("-o");
  args.Done();
  if (const char* field = KELMASDK::InvalidCueingField(c)) {
    throw UsageError(std::string("cueing parameter ") + field + " is out of range");
  }
  Print(c);
  if (!out) {
    return kExitOk;
  }
  WritePicture(*out, PictureIsPng(*out), kWidth, kHeight, [&](Canvas& canvas) { Draw(c, canvas); });
  return kExitOk;
}

}  // namespace kelmactl
