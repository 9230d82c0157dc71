// A vestibular model for scoring motion cues (docs/cueing.md, "The perceived-motion score"):
// the otolith's perceived specific force and the semicircular canal's perceived angular rate,
// each a linear transfer function with real poles, advanced exactly on a zero-order-held input.
#pragma once

#include <array>
#include <cstddef>

namespace kelmactl {

// Otolith: f_perceived / f = K (tau_a s + 1) / ((tau_L s + 1)(tau_S s + 1)).
struct OtolithParameters {
  double gain = 0.4;
  double tauA = 13.2;  // s, the lead
  double tauL = 5.33;  // s, the long lag
  double tauS = 0.66;  // s, the short lag
};

// Semicircular canal: w_perceived / w = tau_a tau_L s^2 / ((tau_a s + 1)(tau_L s + 1)(tau_S s +
// 1)).
struct CanalParameters {
  double tauA = 30.0;   // s, adaptation
  double tauL = 5.9;    // s, the cupula's long time constant
  double tauS = 0.005;  // s, the short one
};

// Perception thresholds: specific force x, y, z (m/s^2) and angular rate (rad/s).
inline constexpr std::array<double, 3> kOtolithThreshold{0.17, 0.17, 0.28};

// A strictly proper transfer function with up to three distinct real poles, as the sum of its
// partial fractions r_i / (s - p_i), each discretised exactly for a held input over `dt`.
class RealPoleFilter {
 public:
  // numerator: coefficients of s^0, s^1, s^2 (below the poles' count); poles: -1/tau each.
  RealPoleFilter(std::array<double, 3> numerator, const double* taus, std::size_t count, double dt);
  // The output at the current state for input u (held from now to the next step), then one step.
  double Step(double u);

 private:
  std::size_t count_ = 0;
  std::array<double, 3> decay_{};  // e^{p dt}
  std::array<double, 3> feed_{};   // r (e^{p dt} - 1) / p
  std::array<double, 3> state_{};
};

RealPoleFilter MakeOtolith(const OtolithParameters& p, double dt);
RealPoleFilter MakeCanal(const CanalParameters& p, double dt);

}  // namespace kelmactl
