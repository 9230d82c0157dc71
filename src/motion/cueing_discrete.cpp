// The matrix exponential of the augmented matrix [[A h, B h], [0, 0]] by scaling and squaring
// of its Taylor series; its top rows hold phi and gamma.
#include "motion/cueing_discrete.h"

#include <algorithm>
#include <cmath>

namespace KELMASDK {
namespace {

constexpr int kMax = kMaxCueingStates + 1;
constexpr int kTaylorTerms = 18;

struct Square {
  double m[kMax][kMax]{};
};

Square Multiply(const Square& x, const Square& y, int n) noexcept {
  Square r;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) {
        sum += x.m[i][k] * y.m[k][j];
      }
      r.m[i][j] = sum;
    }
  }
  return r;
}

double Norm1(const Square& x, int n) noexcept {
  double largest = 0.0;
  for (int j = 0; j < n; ++j) {
    double column = 0.0;
    for (int i = 0; i < n; ++i) {
      column += std::fabs(x.m[i][j]);
    }
    largest = std::fmax(largest, column);
  }
  return largest;
}

}  // namespace

void ZeroOrderHold(const double* a, const double* b, int n, double stepS, double* phi,
                   double* gamma) noexcept {
  const int size = n + 1;
  Square m;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      m.m[i][j] = a[i * n + j] * stepS;
    }
    m.m[i][n] = b[i] * stepS;
  }
  // Scaled until its norm is at most 1/2, so that the series converges fast.
  int squarings = 0;
  const double norm = Norm1(m, size);
  while (std::ldexp(norm, -squarings) > 0.5 && squarings < 60) {
    ++squarings;
  }
  for (int i = 0; i < size; ++i) {
    for (int j = 0; j < size; ++j) {
      m.m[i][j] = std::ldexp(m.m[i][j], -squarings);
    }
  }
  Square sum;
  Square term;
  for (int i = 0; i < size; ++i) {
    sum.m[i][i] = 1.0;
    term.m[i][i] = 1.0;
  }
  for (int k = 1; k <= kTaylorTerms; ++k) {
    term = Multiply(term, m, size);
    for (int i = 0; i < size; ++i) {
      for (int j = 0; j < size; ++j) {
        term.m[i][j] /= k;
        sum.m[i][j] += term.m[i][j];
      }
    }
  }
  for (int s = 0; s < squarings; ++s) {
    sum = Multiply(sum, sum, size);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      phi[i * n + j] = sum.m[i][j];
    }
    gamma[i] = sum.m[i][n];
  }
}

void DiscreteSystem::Advance(double* state, double input) const noexcept {
  double next[kMaxCueingStates];
  for (int i = 0; i < n; ++i) {
    double sum = gamma[i] * input;
    for (int j = 0; j < n; ++j) {
      sum += phi[i * n + j] * state[j];
    }
    next[i] = sum;
  }
  std::copy(next, next + n, state);
}

DiscreteSystem ContinuousSystem::For(double stepS) const noexcept {
  DiscreteSystem discrete;
  discrete.n = n;
  ZeroOrderHold(a, b, n, stepS, discrete.phi, discrete.gamma);
  return discrete;
}

}  // namespace KELMASDK
