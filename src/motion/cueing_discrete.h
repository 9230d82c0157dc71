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

}  // namespace KELMASDK
