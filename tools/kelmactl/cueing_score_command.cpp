// kelmactl cueing score: the perceived-motion score of the cueing (the defaults, or a profile's
// cueing section) on the manoeuvre set, one row per manoeuvre and their mean.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
constexpr const char* kModeNames[2] = {"classical", "perceived"};
constexpr double kPi = 3.14159265358979323846;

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

struct ScoreTotals {
  double force = 0;
  double falseCue = 0;
  double edge = 0;
  double worstForce = 0;
  std::string worst;
  double tiltRate = 0;
};

ScoreTotals PrintTable(const kelma_cueing& parameters, std::FILE* series, double rate) {
  std::printf(
      "| manoeuvre | s | force error | rate error | rate error deg/s | correlation | "
      "lag s | false cue s | workspace use | edge s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  ScoreTotals totals;
  int count = 0;
  for (const Manoeuvre& m : ScoreManoeuvres()) {
    const ManoeuvreScore s = ScoreManoeuvre(parameters, m, series, rate);
    std::printf("| %s | %.1f | %s | %s | %.3f | %.3f | %.3f | %.3f | %.3f %s | %.3f |\n",
                m.name.c_str(), s.seconds, Share(s.forceError).c_str(), Share(s.rateError).c_str(),
                s.rateErrorRms * 180.0 / kPi, s.correlation, s.lag, s.falseCue, s.workspaceUse,
                kChannelNames[s.workspaceChannel], s.edgeTime);
    totals.force += s.forceError;
    totals.falseCue += s.falseCue;
    totals.edge += s.edgeTime;
    totals.tiltRate = std::max(totals.tiltRate, s.tiltRate);
    if (s.forceError > totals.worstForce) {
      totals.worstForce = s.forceError;
      totals.worst = m.name;
    }
    ++count;
  }
  totals.force /= count;
  totals.falseCue /= count;
  totals.edge /= count;
  std::printf("| mean | | %.3f | | | | | %.3f | | %.3f |\n", totals.force, totals.falseCue,
              totals.edge);
  return totals;
}

void PrintSummary(const char* mode, const ScoreTotals& t) {
  std::printf(
      "%s: mean force error %.3f, mean false cue %.3f s, mean edge %.3f s, worst %s %.3f, "
      "largest tilt rate %.3f deg/s\n",
      mode, t.force, t.falseCue, t.edge, t.worst.c_str(), t.worstForce, t.tiltRate * 180.0 / kPi);
}

}  // namespace

int RunCueingScore(Arguments& args) {
  const std::optional<std::string> profilePath = args.Option("--profile");
  const std::optional<std::string> seriesPath = args.Option("--series");
  const std::optional<std::string> modeText = args.Option("--mode");
  const std::optional<std::string> rateText = args.Option("--rate");
  args.Done();
  kelma_cueing parameters = ParametersOf(profilePath);
  // The modes scored, in order: the configured one, or those --mode names.
  std::vector<uint32_t> modes{parameters.mode};
  if (modeText) {
    if (*modeText == "classical") {
      modes = {KELMA_CUEING_CLASSICAL};
    } else if (*modeText == "perceived") {
      modes = {KELMA_CUEING_PERCEIVED};
    } else if (*modeText == "both") {
      modes = {KELMA_CUEING_CLASSICAL, KELMA_CUEING_PERCEIVED};
    } else {
      throw UsageError("--mode takes classical, perceived or both, not " + *modeText);
    }
  }
  double rate = 0.0;
  if (rateText) {
    char* end = nullptr;
    rate = std::strtod(rateText->c_str(), &end);
    if (end == rateText->c_str() || *end != '\0' || !(rate >= 1.0 && rate <= 1000.0)) {
      throw UsageError("--rate takes a host rate of 1 to 1000 Hz, not " + *rateText);
    }
  }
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
  if (rate > 0) {
    std::printf("host rate: %g Hz\n", rate);
  }
  std::vector<ScoreTotals> totals;
  for (const uint32_t mode : modes) {
    parameters.mode = mode;
    if (modeText) {
      std::printf("mode: %s\n", kModeNames[mode]);
    }
    totals.push_back(PrintTable(parameters, series.get(), rate));
  }
  if (modeText) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
      PrintSummary(kModeNames[modes[i]], totals[i]);
    }
  }
  if (totals.size() == 2) {
    const ScoreTotals& c = totals[0];
    const ScoreTotals& p = totals[1];
    std::printf("perceived / classical: force error %.3f, false cue %.3f\n", p.force / c.force,
                c.falseCue > 0 ? p.falseCue / c.falseCue : 0.0);
  }
  return kExitOk;
}

}  // namespace kelmactl
