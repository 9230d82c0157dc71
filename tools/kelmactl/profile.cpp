// kelmactl profile: write, check, show and plot a seat owner's profile.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "canvas.h"
#include "commands.h"
#include "cueing_steps.h"
#include "kelma.h"
#include "picture_file.h"
#include "profile_folder.h"

namespace kelmactl {
namespace {

constexpr const char* kPoseInputNames[6] = {"roll", "pitch", "yaw", "heave", "sway", "surge"};

// A profile read and checked by the library.
class ProfileFile {
 public:
  explicit ProfileFile(const std::string& path) : profile_(kelma_profile_open(path.c_str())) {
    if (profile_ == nullptr) {
      throw Failure("cannot read " + path);
    }
  }
  ~ProfileFile() { kelma_profile_close(profile_); }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;
  kelma_profile* get() const { return profile_; }

 private:
  kelma_profile* profile_;
};

// Prints the reading's outcome; true when the profile is valid.
bool Report(const std::string& path, const ProfileFile& file) {
  if (const std::string unknown = kelma_profile_unknown_keys(file.get()); !unknown.empty()) {
    std::cout << "The profile " << path << " has keys this library does not know: " << unknown
              << ".\n";
  }
  if (kelma_profile_valid(file.get()) != 1) {
    std::cout << "The profile " << path << " is refused: " << kelma_profile_refusal(file.get())
              << ".\n";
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
  out << kelma_profile_json(nullptr);
  out.close();
  if (!out) {
    throw Failure("cannot write " + file);
  }
  std::cout << "wrote " << file << "\n";
  return kExitOk;
}

int Check(Arguments& args) {
  const std::string file = args.One("the profile FILE");
  const ProfileFile profile(file);
  if (!Report(file, profile)) {
    return kExitFailure;
  }
  std::cout << "The profile " << file << " is valid.\n";
  return kExitOk;
}

int Show(Arguments& args) {
  const std::optional<std::string> program = args.Option("--program");
  args.Done();
  char folder[1024];
  kelma_profile_folder(folder, sizeof(folder));
  // The old folder: "profiles" beside the remembered-port file.
  char portFile[1024];
  kelma_remembered_port_file(portFile, sizeof(portFile));
  std::string oldFolder = portFile;
  oldFolder = oldFolder.substr(0, oldFolder.find_last_of("/\\") + 1) + "profiles";
  std::cout << "profiles folder: " << folder
            << "\nold profiles folder (read when the first has no such file): " << oldFolder
            << "\n";
  char chosen[1024];
  const int found = kelma_profile_choose(program ? ProgramProfileName(*program).c_str() : nullptr,
                                         chosen, sizeof(chosen));
  const std::string path = found > 0 ? chosen : "";
  if (found == 2) {
    std::cout << "The profile " << path
              << " is in the temporary folder: the next open copies it to the profiles folder.\n";
  }
  if (path.empty()) {
    std::cout << "No profile: the packets are sent as written.\n";
    return kExitOk;
  }
  const ProfileFile profile(path);
  if (!Report(path, profile)) {
    return kExitFailure;
  }
  std::cout << "The profile " << path << " is active.\n" << kelma_profile_json(profile.get());
  return kExitOk;
}

// Every input driven through the profile's filter in steps of documented sizes, one cycle
// every 5 ms: 0 to 0.25, then 0.5, then 1, each held as long as a step takes to settle (at least
// 0.5 s, at most 10 s). The small step shows a deadband (it holds it back), the middle one an
// input limit (it lifts it to the end), the last the gain's limit and the smoothing.
inline constexpr double kStairs[] = {0.25, 0.5, 1.0};

struct StepResponse {
  double seconds = 0.0;
  std::vector<Point> input;                  // (t, value) of the input
  std::vector<std::vector<Point>> channels;  // (t, value) per input
};

StepResponse Simulate(kelma_profile* p) {
  constexpr double kStep = 0.005;
  // How long the longest step takes to settle.
  kelma_profile_reset(p);
  double settle = 0.0;
  for (; settle <= 10.0; settle += kStep) {
    float pose[6] = {1, 1, 1, 1, 1, 1};
    kelma_profile_step(p, pose, kStep);
    if (settle >= 0.5 - 1e-9 && kelma_profile_settled(p) == 1) {
      break;
    }
  }
  const double stair = std::clamp(settle, 0.5, 10.0);
  StepResponse response;
  response.channels.resize(6);
  kelma_profile_reset(p);
  const int perStair = static_cast<int>(std::lround(stair / kStep));
  for (std::size_t s = 0; s < std::size(kStairs); ++s) {
    for (int k = 0; k < perStair; ++k) {
      const double t = kStep * static_cast<double>(static_cast<int>(s) * perStair + k);
      const auto level = static_cast<float>(kStairs[s]);
      float pose[6] = {level, level, level, level, level, level};
      kelma_profile_step(p, pose, kStep);
      response.input.push_back({t, kStairs[s]});
      for (std::size_t i = 0; i < 6; ++i) {
        response.channels[i].push_back({t, pose[i]});
      }
    }
  }
  response.seconds = kStep * static_cast<double>(std::size(kStairs)) * perStair;
  return response;
}

constexpr int kWidth = 900;
// The smoothed inputs' panel, then the cued channels' three.
constexpr int kInputsHeight = 520;
constexpr double kCueingTop = kInputsHeight + 70;
constexpr int kHeight = static_cast<int>(kCueingTop + kCueingStepsHeight + 20);

// The cued channels' step responses with the profile's cueing section, or with the library's
// defaults (labelled so) when it has none.
void DrawCueing(const kelma_profile* p, Canvas& canvas) {
  kelma_cueing c{};
  c.size = sizeof(c);
  const bool own = kelma_profile_get_cueing(p, &c) == 1;
  const std::string heading =
      own ? "cueing: the step responses of the profile's cueing section"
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
  // A little beyond -1 to 1, so that a line at an end is not hidden by the frame.
  const auto y = [&](double v) { return top + height * (1.1 - v) / 2.2; };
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
  {
    std::vector<Point> points;
    for (const Point& p : r.input) {
      points.push_back({x(p.x), y(p.y)});
    }
    canvas.BeginGroup("input", "input");
    canvas.Polyline(points, {0.55, 0.55, 0.55}, 1.5, Dash::Dashed);
    canvas.EndGroup();
    const double ly = top + 20 + 22.0 * 6;
    canvas.Line({left + width + 20, ly - 4}, {left + width + 50, ly - 4}, {0.55, 0.55, 0.55}, 2,
                true);
    canvas.Text({left + width + 58, ly}, "input", 13, ink, Anchor::Start, false);
  }
  for (std::size_t i = 0; i < r.channels.size(); ++i) {
    std::vector<Point> points;
    for (const Point& p : r.channels[i]) {
      points.push_back({x(p.x), y(p.y)});
    }
    canvas.BeginGroup(kPoseInputNames[i], "channel");
    canvas.Polyline(points, colors[i], 2);
    canvas.EndGroup();
    const double ly = top + 20 + 22.0 * static_cast<double>(i);
    canvas.Line({left + width + 20, ly - 4}, {left + width + 50, ly - 4}, colors[i], 3, false);
    canvas.Text({left + width + 58, ly}, kPoseInputNames[i], 13, ink, Anchor::Start, false);
  }
  canvas.EndGroup();
  canvas.Text({left, kInputsHeight - 20},
              "every pose input stepped from 0 to 0.25, 0.5 and 1 (dashed), one cycle every 5 ms",
              12, ink, Anchor::Start, false);
}

int Plot(Arguments& args) {
  const std::optional<std::string> out = args.Option("-o");
  const std::string file = args.One("the profile FILE");
  if (!out) {
    throw UsageError("-o OUT.svg or -o OUT.png is missing");
  }
  const bool png = PictureIsPng(*out);
  const ProfileFile profile(file);
  if (!Report(file, profile)) {
    return kExitFailure;
  }
  const StepResponse response = Simulate(profile.get());
  std::string title = file;
  if (const std::size_t slash = title.find_last_of("/\\"); slash != std::string::npos) {
    title = title.substr(slash + 1);
  }
  title += ": step response";
  WritePicture(*out, png, kWidth, kHeight, [&](Canvas& canvas) {
    Draw(response, title, canvas);
    DrawCueing(profile.get(), canvas);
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
