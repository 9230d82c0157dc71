// kelmactl profile: write, check, show and plot a seat owner's profile.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "canvas.h"
#include "commands.h"
#include "cueing_steps.h"
#include "engine/environment.h"
#include "engine/profile_source.h"
#include "engine/profile_stage.h"
#include "motion/cueing_parameters.h"
#include "picture_file.h"
#include "profile/profile_file_format.h"
#include "profile/profile_filter.h"
#include "profile_folder.h"

namespace kelmactl {
namespace {

using KELMASDK::ProfileLoad;
namespace profile = KELMASDK::profile;

void PrintUnknownKeys(const std::string& path, const ProfileLoad& load) {
  if (!load.unknownKeys.empty()) {
    std::cout << "The profile " << path << " has keys this library does not know: "
              << profile::DescribeUnknownKeys(load.unknownKeys) << ".\n";
  }
}

// Prints the reading's outcome; true when the profile is valid.
bool Report(const std::string& path, const ProfileLoad& load) {
  PrintUnknownKeys(path, load);
  if (!load.profile) {
    std::cout << "The profile " << path << " is refused: " << load.refusal << ".\n";
    return false;
  }
  return true;
}

int New(Arguments& args) {
  const bool force = args.Flag("--force");
  const std::string file = args.One("the profile FILE");
  if (!force && std::ifstream(PathOf(file)).good()) {
    throw Failure(file + " exists (--force replaces it)");
  }
  std::ofstream out(PathOf(file), std::ios::binary | std::ios::trunc);
  profile::Profile fresh;
  fresh.cueing = profile::CueingSettings{};
  out << profile::ProfileToJson(fresh);
  out.close();
  if (!out) {
    throw Failure("cannot write " + file);
  }
  std::cout << "wrote " << file << "\n";
  return kExitOk;
}

int Check(Arguments& args) {
  const std::string file = args.One("the profile FILE");
  const ProfileLoad load = KELMASDK::LoadProfileFile(file);
  if (!Report(file, load)) {
    return kExitFailure;
  }
  std::cout << "The profile " << file << " is valid.\n";
  return kExitOk;
}

int Show(Arguments& args) {
  const std::optional<std::string> program = args.Option("--program");
  args.Done();
  KELMASDK::Environment env = KELMASDK::SystemEnvironment();
  env.hostProgramName = [name = program ? ProgramProfileName(*program) : ""] { return name; };
  std::cout << "profiles folder: " << KELMASDK::LastingProfileFolder(env)
            << "\nold profiles folder (read when the first has no such file): "
            << KELMASDK::ProfileFolder(env) << "\n";
  const KELMASDK::ProfileCandidate found = KELMASDK::FindProfile(env);
  const std::string& path = found.path;
  if (found.onlyInTemporaryFolder) {
    std::cout << "The profile " << path
              << " is in the temporary folder: the next open copies it to the profiles folder.\n";
  }
  if (path.empty()) {
    std::cout << KELMASDK::kNoProfileMessage << "\n";
    return kExitOk;
  }
  const ProfileLoad load = KELMASDK::LoadProfileFile(path);
  if (!Report(path, load)) {
    return kExitFailure;
  }
  std::cout << "The profile " << path << " is active.\n" << profile::ProfileToJson(*load.profile);
  return kExitOk;
}

// The step from 0 to 1 of every input through the profile's filter, at the cycle's 5 ms.
struct StepResponse {
  double seconds = 0.0;
  std::vector<std::vector<Point>> channels;  // (t, value) per input
};

StepResponse Simulate(const profile::Profile& p) {
  constexpr double kStep = 0.005;
  double longest = 0.5;
  for (const profile::InputSettings& s : p.inputs) {
    longest = std::max(longest, 5.0 * s.smoothingTau);
    if (s.rateLimit > 0.0) {
      longest = std::max(longest, 1.25 / s.rateLimit);
    }
  }
  StepResponse response;
  response.seconds = std::min(longest, 30.0);
  profile::ProfileFilter filter;
  profile::Pose pose{};
  filter.Step(pose, kStep);
  filter.Switch(p);
  // Settled at rest first, so that the plot shows the step alone.
  for (int i = 0; i < 100000 && !filter.Settled(); ++i) {
    pose.fill(0.0);
    filter.Step(pose, kStep);
  }
  response.channels.resize(profile::kPoseInputs);
  for (double t = 0.0; t <= response.seconds + 1e-9; t += kStep) {
    pose.fill(1.0);
    filter.Step(pose, kStep);
    for (std::size_t i = 0; i < profile::kPoseInputs; ++i) {
      response.channels[i].push_back({t, pose[i]});
    }
  }
  return response;
}

constexpr int kWidth = 900;
// The smoothed inputs' panel, then the cued channels' three.
constexpr int kInputsHeight = 520;
constexpr double kCueingTop = kInputsHeight + 70;
constexpr int kHeight = static_cast<int>(kCueingTop + kCueingStepsHeight + 20);

// The cued channels' step responses with the profile's cueing section, or with the library's
// defaults (labelled so) when it has none.
void DrawCueing(const profile::Profile& p, Canvas& canvas) {
  const kelma_cueing c =
      p.cueing ? KELMASDK::CueingParametersOf(*p.cueing) : KELMASDK::DefaultCueing();
  const std::string heading =
      p.cueing ? "cueing: the step responses of the profile's cueing section"
               : "cueing: the step responses of the defaults (the profile has no cueing section)";
  canvas.Text({70, kCueingTop - 34}, heading, 14, {0.1, 0.1, 0.1}, Anchor::Start, true);
  DrawCueingSteps(c, kCueingTop, kWidth - 100, canvas);
}

void Draw(const StepResponse& r, const std::string& title, Canvas& canvas) {
  const Color ink{0.1, 0.1, 0.1};
  const Color grid{0.8, 0.8, 0.8};
  const Color colors[] = {{0.85, 0.2, 0.2}, {0.2, 0.5, 0.85}, {0.2, 0.65, 0.3},
                          {0.6, 0.3, 0.75}, {0.9, 0.55, 0.1}, {0.35, 0.35, 0.35}};
  const double left = 70, top = 50, width = kWidth - 230, height = kInputsHeight - 110;
  canvas.Rect(0, 0, kWidth, kHeight, {1, 1, 1}, 1.0);
  canvas.Text({kWidth / 2.0, 28}, title, 16, ink, Anchor::Middle, true);
  canvas.BeginGroup("step-response", "panel");
  const auto x = [&](double t) { return left + width * t / r.seconds; };
  const auto y = [&](double v) { return top + height * (1.0 - (v + 1.0) / 2.0); };
  for (const double v : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    canvas.Line({left, y(v)}, {left + width, y(v)}, grid, 1, v != 0.0);
    char label[16];
    std::snprintf(label, sizeof(label), "%.1f", v);
    canvas.Text({left - 8, y(v) + 4}, label, 11, ink, Anchor::End, false);
  }
  for (int k = 0; k <= 5; ++k) {
    const double t = r.seconds * k / 5.0;
    char label[16];
    std::snprintf(label, sizeof(label), "%.2f s", t);
    canvas.Text({x(t), top + height + 18}, label, 11, ink, Anchor::Middle, false);
  }
  canvas.Frame(left, top, width, height, ink, 1);
  for (std::size_t i = 0; i < r.channels.size(); ++i) {
    std::vector<Point> points;
    for (const Point& p : r.channels[i]) {
      points.push_back({x(p.x), y(p.y)});
    }
    canvas.BeginGroup(profile::kPoseInputNames[i], "channel");
    canvas.Polyline(points, colors[i], 2);
    canvas.EndGroup();
    const double ly = top + 20 + 22.0 * static_cast<double>(i);
    canvas.Line({left + width + 20, ly - 4}, {left + width + 50, ly - 4}, colors[i], 3, false);
    canvas.Text({left + width + 58, ly}, profile::kPoseInputNames[i], 13, ink, Anchor::Start,
                false);
  }
  canvas.EndGroup();
  canvas.Text({left, kInputsHeight - 20},
              "a step of every pose input from 0 to 1 at 0 s, one cycle every 5 ms", 12, ink,
              Anchor::Start, false);
}

int Plot(Arguments& args) {
  const std::optional<std::string> out = args.Option("-o");
  const std::string file = args.One("the profile FILE");
  if (!out) {
    throw UsageError("-o OUT.svg or -o OUT.png is missing");
  }
  const bool png = PictureIsPng(*out);
  const ProfileLoad load = KELMASDK::LoadProfileFile(file);
  if (!Report(file, load)) {
    return kExitFailure;
  }
  const StepResponse response = Simulate(*load.profile);
  std::string title = file;
  if (const std::size_t slash = title.find_last_of("/\\"); slash != std::string::npos) {
    title = title.substr(slash + 1);
  }
  title += ": step response";
  WritePicture(*out, png, kWidth, kHeight, [&](Canvas& canvas) {
    Draw(response, title, canvas);
    DrawCueing(*load.profile, canvas);
  });
  return kExitOk;
}

}  // namespace

int RunProfile(Arguments& args) {
  const std::string what = args.Subcommand("new, check, show, plot, install or list");
  if (what == "new") {
    return New(args);
  }
  if (what == "check") {
    return Check(args);
  }
  if (what == "show") {
    return Show(args);
  }
  if (what == "plot") {
    return Plot(args);
  }
  if (what == "install") {
    return InstallProfile(args);
  }
  if (what == "list") {
    return ListProfiles(args);
  }
  throw UsageError("unknown profile command \"" + what +
                   "\" (new, check, show, plot, install or list)");
}

}  // namespace kelmactl
