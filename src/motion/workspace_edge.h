// The soft edge of the workspace: a cue channel follows its input within ±edge, but moves towards
// the edge no faster than sqrt(2 a d), d the distance still left, so that it comes to rest at the
// edge decelerating at no more than a instead of stopping there at once (docs/cueing.md, "The
// workspace"). The braking is exact over each step: d after a step of h is (sqrt(d) -
// sqrt(a / 2) h)^2, the uniform deceleration's own.
#pragma once

namespace KELMASDK {

// How hard the cue may brake before the edge: translations (m/s^2) and rotations (rad/s^2).
inline constexpr double kEdgeDecelerationTranslation = 1.0;
inline constexpr double kEdgeDecelerationRotation = 2.0;

class WorkspaceEdge {
 public:
  // At rest at the centre.
  void Reset() noexcept { value_ = 0.0; }
  // One step of `stepS` seconds towards `input`, within ±`edge` (above 0), braking at no more
  // than `deceleration` (in the input's units per s^2, above 0) before the edge.
  void Step(double input, double edge, double deceleration, double stepS) noexcept;
  double Value() const noexcept { return value_; }
  // At the edge it was last stepped with. Away from the edge it follows the input at once.
  bool AtEdge() const noexcept { return atEdge_; }

 private:
  double value_ = 0.0;
  bool atEdge_ = false;
};

}  // namespace KELMASDK
