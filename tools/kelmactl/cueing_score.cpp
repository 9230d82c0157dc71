#include "cueing_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "cli.h"
#include "vestibular_model.h"

namespace kelmactl {
namespace {

constexpr double kG = 9.80665;
// The lag is searched within +-5 s in steps of 10 ms, on every tenth sample (the perceived
// force is smooth: the otolith's short lag is 0.66 s).
constexpr int kMaxLag = 5000;  // samples
constexpr int kLagStep = 10;   // samples

using Vec3 = std::array<double, 3>;

struct FilterDeleter {
  void operator()(kelma_cueing_filter* f) const { kelma_cueing_filter_destroy(f); }
};

// The seat pose in order roll, pitch, yaw, surge, sway, heave, through the workspace's soft edge.
struct SeatPose {
  std::array<double, 6> value{};
  bool atEdge = false;
  double tilt[2] = {0, 0};
  double use = 0;
  int useChannel = 0;
};

SeatPose ReadPose(const kelma_cueing_filter* filter, const kelma_cueing& c) {
  kelma_pose pose{};
  pose.size = sizeof(pose);
  kelma_pose tilt{};
  tilt.size = sizeof(tilt);
  kelma_cueing_filter_pose(filter, &pose, &tilt);
  kelma_cueing_filter_seat(filter, &pose);
  const double raw[6] = {pose.roll, pose.pitch, pose.yaw, pose.surge, pose.sway, pose.heave};
  SeatPose out;
  out.atEdge = pose.flags != 0;
  out.tilt[0] = tilt.roll;
  out.tilt[1] = tilt.pitch;
  for (int i = 0; i < 6; ++i) {
    const double edge = c.workspace[i];
    out.value[i] = raw[i];
    const double use = std::fabs(out.value[i]) / edge;
    if (use > out.use) {
      out.use = use;
      out.useChannel = i;
    }
  }
  return out;
}

// The sum over k of a[k + lag] . b[k], over every `every`-th k where both exist.
double Dot(const std::vector<Vec3>& a, const std::vector<Vec3>& b, int lag, int every = 1) {
  double sum = 0;
  const int n = static_cast<int>(a.size());
  for (int k = std::max(0, -lag); k < n && k + lag < n; k += every) {
    for (int i = 0; i < 3; ++i) {
      sum += a[k + lag][i] * b[k][i];
    }
  }
  return sum;
}

}  // namespace

ManoeuvreScore ScoreManoeuvre(const kelma_cueing& parameters, const Manoeuvre& manoeuvre,
                              std::FILE* series, double hostRate) {
  const std::unique_ptr<kelma_cueing_filter, FilterDeleter> filter(
      kelma_cueing_filter_create(&parameters));
  if (!filter) {
    throw Failure("the cueing parameters are refused");
  }
  const double dt = kManoeuvreStep;
  const std::size_t n = manoeuvre.samples.size();
  ManoeuvreScore score;
  score.seconds = static_cast<double>(n) * dt;

  // The seat's pose at every sample time, and one step beyond the last.
  std::vector<SeatPose> poses;
  poses.reserve(n + 1);
  poses.push_back(ReadPose(filter.get(), parameters));
  for (std::size_t k = 0; k < n; ++k) {
    // The host's last write at or before this sample: at floor(t * rate) / rate.
    std::size_t written = k;
    if (hostRate > 0) {
      const double at = std::floor(static_cast<double>(k) * dt * hostRate + 1e-9) / hostRate;
      written = std::min(k, static_cast<std::size_t>(std::llround(at / dt)));
    }
    const kelma_telemetry& sample = manoeuvre.samples[written];
    if (kelma_cueing_filter_step(filter.get(), &sample, dt) != 0) {
      throw Failure("the cueing filters refused a sample of " + manoeuvre.name);
    }
    poses.push_back(ReadPose(filter.get(), parameters));
    for (int i = 0; i < 2; ++i) {
      score.tiltRate = std::max(
          score.tiltRate, std::fabs(poses.back().tilt[i] - poses[poses.size() - 2].tilt[i]) / dt);
    }
  }

  std::array<RealPoleFilter, 3> vehicleOtolith{MakeOtolith({}, dt), MakeOtolith({}, dt),
                                               MakeOtolith({}, dt)};
  std::array<RealPoleFilter, 3> seatOtolith = vehicleOtolith;
  std::array<RealPoleFilter, 3> vehicleCanal{MakeCanal({}, dt), MakeCanal({}, dt),
                                             MakeCanal({}, dt)};
  std::array<RealPoleFilter, 3> seatCanal = vehicleCanal;
  std::vector<Vec3> seatForce(n), vehicleForce(n);
  double forceError = 0, forceVehicle = 0, rateError = 0, rateVehicle = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const kelma_telemetry& s = manoeuvre.samples[k];
    const auto& now = poses[k].value;
    const auto& before = poses[k == 0 ? 0 : k - 1].value;
    const auto& next = poses[k + 1].value;
    Vec3 accel{}, rate{};
    for (int i = 0; i < 3; ++i) {
      accel[i] = (next[3 + i] - 2 * now[3 + i] + before[3 + i]) / (dt * dt);
      rate[i] = (next[i] - before[i]) / (2 * dt);
    }
    const double roll = now[0], pitch = now[1];
    // Specific force on the seat: its acceleration less gravity in the seat's frame (x forward,
    // y left, z up; pitch positive nose down, roll positive right side down), less 1 g in z.
    const Vec3 seatF{accel[0] - kG * std::sin(pitch),
                     accel[1] + kG * std::sin(roll) * std::cos(pitch),
                     accel[2] + kG * (std::cos(roll) * std::cos(pitch) - 1.0)};
    const Vec3 vehicleF{s.accelX, s.accelY, s.accelZ};
    const Vec3 vehicleW{s.rateRoll, s.ratePitch, s.rateYaw};
    Vec3 seatP{}, vehicleP{}, seatR{}, vehicleR{};
    bool falseCue = false;
    for (int i = 0; i < 3; ++i) {
      seatP[i] = seatOtolith[i].Step(seatF[i]);
      vehicleP[i] = vehicleOtolith[i].Step(vehicleF[i]);
      seatR[i] = seatCanal[i].Step(rate[i]);
      vehicleR[i] = vehicleCanal[i].Step(vehicleW[i]);
      forceError += (seatP[i] - vehicleP[i]) * (seatP[i] - vehicleP[i]);
      forceVehicle += vehicleP[i] * vehicleP[i];
      rateError += (seatR[i] - vehicleR[i]) * (seatR[i] - vehicleR[i]);
      rateVehicle += vehicleR[i] * vehicleR[i];
      if (std::fabs(seatP[i]) > kOtolithThreshold[i] && seatP[i] * vehicleP[i] <= 0) {
        falseCue = true;
      }
    }
    seatForce[k] = seatP;
    vehicleForce[k] = vehicleP;
    if (falseCue) {
      score.falseCue += dt;
    }
    if (poses[k].atEdge) {
      score.edgeTime += dt;
    }
    if (poses[k].use > score.workspaceUse) {
      score.workspaceUse = poses[k].use;
      score.workspaceChannel = poses[k].useChannel;
    }
    if (series != nullptr) {
      std::fprintf(series, "%s,%.3f,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g", manoeuvre.name.c_str(),
                   static_cast<double>(k) * dt, vehicleF[0], vehicleF[1], vehicleF[2], vehicleW[0],
                   vehicleW[1], vehicleW[2]);
      for (int i = 0; i < 6; ++i) {
        std::fprintf(series, ",%.17g", now[i]);
      }
      for (const Vec3* v : {&vehicleP, &seatP, &vehicleR, &seatR}) {
        std::fprintf(series, ",%.17g,%.17g,%.17g", (*v)[0], (*v)[1], (*v)[2]);
      }
      std::fprintf(series, "\n");
    }
  }
  score.forceError = std::sqrt(forceError / forceVehicle);
  score.rateError = rateVehicle > 0 ? std::sqrt(rateError / rateVehicle)
                                    : std::numeric_limits<double>::quiet_NaN();
  score.rateErrorRms = std::sqrt(rateError / static_cast<double>(n));
  const double seatEnergy = Dot(seatForce, seatForce, 0);
  const double norm = std::sqrt(seatEnergy * forceVehicle);
  score.correlation = norm > 0 ? Dot(seatForce, vehicleForce, 0) / norm : 0.0;
  double best = -std::numeric_limits<double>::infinity();
  for (int lag = -kMaxLag; lag <= kMaxLag; lag += kLagStep) {
    const double c = Dot(seatForce, vehicleForce, lag, kLagStep);
    if (c > best) {
      best = c;
      score.lag = lag * dt;
    }
  }
  return score;
}

}  // namespace kelmactl
