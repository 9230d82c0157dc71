// kelmactl cueing: the cueing parameters (the defaults, with the changes given) and the step
// responses of the filters they configure (cueing_steps.h), drawn to SVG or PNG.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "canvas.h"
#include "commands.h"
#include "cueing_steps.h"
#include "picture_file.h"

namespace kelmactl {
namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 720;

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
          {"channelGain", c.channelGain, 6},
          {"perceivedHorizon", &c.perceivedHorizon, 1},
          {"perceivedDecay", &c.perceivedDecay, 1},
          {"perceivedEdgeShare", &c.perceivedEdgeShare, 1},
          {"perceivedTiltEdgeTime", &c.perceivedTiltEdgeTime, 1},
          {"perceivedOnsetGain", c.perceivedOnsetGain, 3},
          {"perceivedCentreWn", c.perceivedCentreWn, 3},
          {"perceivedEdgeAccel", c.perceivedEdgeAccel, 3},
          {"perceivedMaxAccel", &c.perceivedMaxAccel, 1}};
}

constexpr const char* kModeNames[2] = {"classical", "perceived"};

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
  const std::string text = change.substr(equals + 1);
  if (name == "mode" && index < 0) {
    for (uint32_t mode = 0; mode < 2; ++mode) {
      if (text == kModeNames[mode]) {
        c.mode = mode;
        return;
      }
    }
    throw UsageError("mode is classical or perceived, not \"" + text + "\"");
  }
  char* end = nullptr;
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
  std::cout << "mode = " << kModeNames[c.mode] << "\n";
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

void Draw(const kelma_cueing& c, Canvas& canvas) {
  canvas.Text({kWidth / 2.0, 24}, "Cueing step responses", 16, {0, 0, 0}, Anchor::Middle, true);
  DrawCueingSteps(c, 60, kWidth - 100, canvas);
}

}  // namespace

int RunCueing(Arguments& args) {
  if (args.Word("score")) {
    return RunCueingScore(args);
  }
  kelma_cueing c{};
  c.size = sizeof(c);
  kelma_cueing_defaults(&c);
  while (const std::optional<std::string> change = args.Option("--set")) {
    Apply(c, *change);
  }
  const std::optional<std::string> out = args.Option("-o");
  args.Done();
  char field[64];
  if (kelma_cueing_check(&c, field, sizeof(field)) != 0) {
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
