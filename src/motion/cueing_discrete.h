// The exact zero-order-hold discretisation of a small linear system for a fixed step.
#pragma once

namespace KELMASDK {

// The largest state count of the cueing's linear parts.
inline constexpr int kMaxCueingStates = 3;

// For x' = A x + B u with u held over a step of `stepS` seconds: x(t + h) = phi x(t) + gamma u,
// phi = e^(A h), gamma = the integral of e^(A s) B over 0..h. A is n by n, row-major; n is 1
// to kMaxCueingStates.
void ZeroOrderHold(const double* a, const double* b, int n, double stepS, double* phi,
                   double* gamma) noexcept;

// x(t + h) = phi x(t) + gamma u: a linear system discretised for one step length.
struct DiscreteSystem {
  int n = 1;
  double phi[kMaxCueingStates * kMaxCueingStates] = {};
  double gamma[kMaxCueingStates] = {};
  // One step of the state (n values) with `input` held over it.
  void Advance(double* state, double input) const noexcept;
};

// x' = A x + B u, kept to discretise for steps of any length.
struct ContinuousSystem {
  int n = 1;
  double a[kMaxCueingStates * kMaxCueingStates] = {};
  double b[kMaxCueingStates] = {};
  DiscreteSystem For(double stepS) const noexcept;
};

}  // namespace KELMASDK
