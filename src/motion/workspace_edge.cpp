#include "motion/workspace_edge.h"

#include <algorithm>
#include <cmath>

namespace KELMASDK {

void WorkspaceEdge::Step(double input, double edge, double deceleration, double stepS) noexcept {
  const double target = std::clamp(input, -edge, edge);
  const double change = target - value_;
  if (change != 0.0) {
    // The edge this step moves towards, and how far away it is.
    const double towards = change > 0.0 ? edge : -edge;
    const double distance = std::max(0.0, std::fabs(towards - value_));
    // Braking at a from the speed sqrt(2 a d), exact over the step: the distance left after it
    // is (sqrt(d) - sqrt(a / 2) h)^2.
    const double left = std::max(0.0, std::sqrt(distance) - std::sqrt(deceleration / 2.0) * stepS);
    const double most = distance - left * left;
    value_ = std::fabs(change) <= most ? target : value_ + std::copysign(most, change);
  }
  atEdge_ = std::fabs(value_) >= edge;
}

}  // namespace KELMASDK
