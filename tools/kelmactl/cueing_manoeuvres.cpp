#include "cueing_manoeuvres.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace kelmactl {
namespace {

constexpr double kPi = std::numbers::pi;

// 0 before t0, 1 after t0 + length, a raised cosine between.
double Ramp(double t, double t0, double length) {
  if (t <= t0) {
    return 0.0;
  }
  if (t >= t0 + length) {
    return 1.0;
  }
  return 0.5 - 0.5 * std::cos(kPi * (t - t0) / length);
}

kelma_telemetry Blank() {
  kelma_telemetry s{};
  s.size = sizeof(s);
  return s;
}

Manoeuvre Sampled(std::string name, double seconds,
                  const std::function<void(double, kelma_telemetry&)>& at) {
  Manoeuvre m{std::move(name), {}};
  const auto count = static_cast<std::size_t>(std::lround(seconds / kManoeuvreStep));
  m.samples.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    kelma_telemetry s = Blank();
    at(static_cast<double>(k) * kManoeuvreStep, s);
    m.samples.push_back(s);
  }
  return m;
}

// The body's rate of an angle given as a function of time (central difference, 1 ms apart).
double RateOf(const std::function<double(double)>& angle, double t) {
  constexpr double h = 0.0005;
  return (angle(t + h) - angle(t - h)) / (2 * h);
}

struct Segment {
  double seconds, accelX, accelY;
};

// A lap of straights, braking zones, corners and a chicane at 8 to 40 m/s, with the car's own
// roll and pitch on its springs and a road texture in z.
Manoeuvre Lap() {
  static constexpr Segment kSegments[] = {
      {8.0, 3.5, 0.0},  {3.0, -8.0, 0.0}, {5.0, 0.0, -7.0}, {6.0, 3.0, 0.0},  {6.0, 0.5, 6.0},
      {4.0, 0.0, -5.0}, {7.0, 2.5, 0.0},  {2.5, -7.0, 0.0}, {1.5, -1.0, 6.0}, {1.5, 0.0, -6.0},
      {5.0, 3.0, 0.0},  {10.0, 0.0, 5.0}, {8.0, 2.0, 0.0},  {3.0, -8.0, 0.0}, {5.0, 0.0, -6.0},
      {6.0, 3.0, 0.0},  {5.0, 0.0, 0.0}};
  constexpr double kStart = 1.0;
  constexpr double kBlend = 0.5;
  auto target = [](double t, bool lateral) {
    double value = 0.0;
    double previous = 0.0;
    double begin = kStart;
    for (const Segment& s : kSegments) {
      const double v = lateral ? s.accelY : s.accelX;
      value += (v - previous) * Ramp(t, begin, kBlend);
      previous = v;
      begin += s.seconds;
    }
    return value - previous * Ramp(t, begin, kBlend);
  };
  auto ax = [&](double t) { return target(t, false); };
  auto ay = [&](double t) { return target(t, true); };
  // Body roll outwards in a corner (right side down for a left-hand one), nose down braking.
  auto roll = [&](double t) { return 0.008 * ay(t); };
  auto pitch = [&](double t) { return -0.006 * ax(t); };
  double total = kStart + 2.0;
  for (const Segment& s : kSegments) {
    total += s.seconds;
  }
  double speed = 15.0;
  return Sampled("lap", total, [&](double t, kelma_telemetry& s) {
    s.accelX = static_cast<float>(ax(t));
    s.accelY = static_cast<float>(ay(t));
    s.accelZ = static_cast<float>(0.35 * std::sin(2 * kPi * 7.3 * t) +
                                  0.2 * std::sin(2 * kPi * 11.1 * t + 1.0) +
                                  0.3 * std::sin(2 * kPi * 2.7 * t + 2.0) * Ramp(t, kStart, 1.0));
    s.rateRoll = static_cast<float>(RateOf(roll, t));
    s.ratePitch = static_cast<float>(RateOf(pitch, t));
    s.rateYaw = static_cast<float>(ay(t) / speed);
    speed = std::fmax(8.0, speed + ax(t) * kManoeuvreStep);
  });
}

}  // namespace

std::vector<Manoeuvre> ScoreManoeuvres() {
  std::vector<Manoeuvre> set;
  // 4 m/s^2 for 6 s from a standstill.
  set.push_back(Sampled("launch", 14.0, [](double t, kelma_telemetry& s) {
    s.accelX = static_cast<float>(4.0 * (Ramp(t, 0.5, 0.3) - Ramp(t, 6.5, 0.5)));
  }));
  // -8 m/s^2 for 3 s, to a stop.
  set.push_back(Sampled("braking", 10.0, [](double t, kelma_telemetry& s) {
    s.accelX = static_cast<float>(-8.0 * (Ramp(t, 0.5, 0.2) - Ramp(t, 3.5, 0.3)));
  }));
  // A left-hand corner of 80 m radius at 20 m/s for 10 s: 5 m/s^2, 0.25 rad/s of yaw.
  set.push_back(Sampled("corner", 16.0, [](double t, kelma_telemetry& s) {
    const double a = 5.0 * (Ramp(t, 1.0, 1.5) - Ramp(t, 11.0, 1.5));
    s.accelY = static_cast<float>(a);
    s.rateYaw = static_cast<float>(a / 20.0);
  }));
  // One lane change at 25 m/s: one period of a 0.5 Hz sine of 3 m/s^2, left then right.
  set.push_back(Sampled("lane change", 8.0, [](double t, kelma_telemetry& s) {
    const double a = (t >= 1.0 && t < 3.0) ? 3.0 * std::sin(2 * kPi * 0.5 * (t - 1.0)) : 0.0;
    s.accelY = static_cast<float>(a);
    s.rateYaw = static_cast<float>(a / 25.0);
  }));
  // Four bumps: 6 m/s^2 up then down over 0.25 s each, the nose lifting first.
  set.push_back(Sampled("bumps", 8.0, [](double t, kelma_telemetry& s) {
    for (const double at : {1.0, 2.5, 4.0, 5.5}) {
      if (t >= at && t < at + 0.25) {
        const double phase = 2 * kPi * (t - at) / 0.25;
        s.accelZ = static_cast<float>(6.0 * std::sin(phase));
        s.ratePitch = static_cast<float>(-0.25 * std::sin(phase));
      }
    }
  }));
  set.push_back(Lap());
  return set;
}

}  // namespace kelmactl
