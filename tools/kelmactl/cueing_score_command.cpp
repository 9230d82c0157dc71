// kelmactl cueing score: the perceived-motion score of the cueing (the defaults, or a profile's
// cueing section) on the manoeuvre set, one row per manoeuvre and their mean.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "cueing_manoeuvres.h"
#include "cueing_score.h"
#include "kelma.h"

namespace kelmactl {
namespace {

constexpr const char* kChannelNames[6] = {"roll", "pitch", "yaw", "surge", "sway", "heave"};

kelma_cueing ParametersOf(const std::optional<std::string>& profilePath) {
  kelma_cueing c{};
  c.size = sizeof(c);
  kelma_cueing_defaults(&c);
  if (!profilePath) {
    return c;
  }
  kelma_profile* profile = kelma_profile_open(profilePath->c_str());
  if (profile == nullptr) {
    throw Failure("cannot read " + *profilePath);
  }
  const std::unique_ptr<kelma_profile, void (*)(kelma_profile*)> owner(profile,
                                                                       kelma_profile_close);
  if (kelma_profile_valid(profile) != 1) {
    throw Failure("the profile " + *profilePath + " is refused: " + kelma_profile_refusal(profile));
  }
  kelma_profile_get_cueing(profile, &c);
  return c;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string Share(double value) {
  if (std::isnan(value)) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", value);
  return text;
}

}  // namespace

int RunCueingScore(Arguments& args) {
  const std::optional<std::string> profilePath = args.Option("--profile");
  const std::optional<std::string> seriesPath = args.Option("--series");
  args.Done();
  const kelma_cueing parameters = ParametersOf(profilePath);
  std::unique_ptr<std::FILE, FileCloser> series;
  if (seriesPath) {
    series.reset(std::fopen(seriesPath->c_str(), "w"));
    if (!series) {
      throw Failure("cannot write " + *seriesPath);
    }
    std::fprintf(series.get(),
                 "manoeuvre,t,accelX,accelY,accelZ,rateRoll,ratePitch,rateYaw,roll,pitch,yaw,"
                 "surge,sway,heave,vehicleFx,vehicleFy,vehicleFz,seatFx,seatFy,seatFz,"
                 "vehicleWx,vehicleWy,vehicleWz,seatWx,seatWy,seatWz\n");
  }
  std::printf("cueing: %s\n", profilePath ? profilePath->c_str() : "the defaults");
  std::printf(
      "| manoeuvre | s | force error | rate error | rate error deg/s | correlation | "
      "lag s | false cue s | workspace use | edge s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  double forceSum = 0, falseSum = 0, edgeSum = 0;
  int count = 0;
  for (const Manoeuvre& m : ScoreManoeuvres()) {
    const ManoeuvreScore s = ScoreManoeuvre(parameters, m, series.get());
    std::printf("| %s | %.1f | %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f %s | %.3f |\n",
                m.name.c_str(), s.seconds, Share(s.forceError).c_str(), Share(s.rateError).c_str(),
                s.rateErrorRms * 180.0 / 3.14159265358979323846, s.correlation, s.lag, s.falseCue,
                s.workspaceUse, kChannelNames[s.workspaceChannel], s.edgeTime);
    forceSum += s.forceError;
    falseSum += s.falseCue;
    edgeSum += s.edgeTime;
    ++count;
  }
  std::printf("| mean | | %.3f | | | | | %.3f | | %.3f |\n", forceSum / count, falseSum / count,
              edgeSum / count);
  return kExitOk;
}

}  // namespace kelmactl
