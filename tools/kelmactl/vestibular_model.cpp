#include "vestibular_model.h"

#include <cmath>

namespace kelmactl {

RealPoleFilter::RealPoleFilter(std::array<double, 3> numerator, const double* taus,
                               std::size_t count, double dt)
    : count_(count) {
  // H(s) = N(s) / prod(tau_j s + 1) = N(s) / (prod(tau_j) prod(s - p_j)), p_j = -1 / tau_j.
  std::array<double, 3> poles{};
  double lead = 1.0;
  for (std::size_t j = 0; j < count; ++j) {
    poles[j] = -1.0 / taus[j];
    lead *= taus[j];
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double p = poles[i];
    const double n = numerator[0] + numerator[1] * p + numerator[2] * p * p;
    double d = lead;
    for (std::size_t j = 0; j < count; ++j) {
      if (j != i) {
        d *= p - poles[j];
      }
    }
    const double residue = n / d;
    decay_[i] = std::exp(p * dt);
    feed_[i] = residue * std::expm1(p * dt) / p;
  }
}

double RealPoleFilter::Step(double u) {
  double y = 0.0;
  for (std::size_t i = 0; i < count_; ++i) {
    y += state_[i];
    state_[i] = decay_[i] * state_[i] + feed_[i] * u;
  }
  return y;
}

RealPoleFilter MakeOtolith(const OtolithParameters& p, double dt) {
  const double taus[] = {p.tauL, p.tauS};
  return RealPoleFilter({p.gain, p.gain * p.tauA, 0.0}, taus, 2, dt);
}

RealPoleFilter MakeCanal(const CanalParameters& p, double dt) {
  const double taus[] = {p.tauA, p.tauL, p.tauS};
  return RealPoleFilter({0.0, 0.0, p.tauA * p.tauL}, taus, 3, dt);
}

}  // namespace kelmactl
