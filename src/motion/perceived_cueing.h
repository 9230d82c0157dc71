// Perceived-motion cueing (docs/cueing.md, "The perceived mode"): the tilt steers the specific
// force the rider perceives, through an otolith model, towards what the vehicle's rider would
// perceive, predicted a horizon ahead and solved in closed form each step within the tilt-rate
// limit and the tilt's edge; translation gives the rest within a soft edge of bounded
// acceleration; rotation the classical filters' own channel (RotationChannel).
#pragma once

#include <cstdint>

#include "kelma.h"
#include "motion/cueing_filter.h"
#include "motion/rotation_channel.h"

namespace KELMASDK {

// The otolith model of the perceived mode: K (tau_a s + 1) / ((tau_L s + 1)(tau_S s + 1)).
inline constexpr double kOtolithGain = 0.4;
inline constexpr double kOtolithLead = 13.2;      // tau_a, s
inline constexpr double kOtolithLongLag = 5.33;   // tau_L, s
inline constexpr double kOtolithShortLag = 0.66;  // tau_S, s

class PerceivedCueing {
 public:
  PerceivedCueing() noexcept;

  // New parameters (already checked); the state is kept.
  void Configure(const kelma_cueing& parameters) noexcept;
  void Reset() noexcept;
  // One step of `stepS` seconds (above 0) with `input` held over it.
  void Step(const CueingInput& input, double stepS) noexcept;

  // The pose in rad and m, before the workspace: rotation plus tilt for roll and pitch.
  double Pose(int channel) const noexcept;
  // The tilt alone: 0 roll, 1 pitch (rad).
  double Tilt(int axis) const noexcept;
  bool AtRest() const noexcept;

 private:
  // The otolith as two partial fractions r_i / (s - p_i): states z_i' = p_i z_i + u,
  // perceived y = r_0 z_0 + r_1 z_1.
  struct Otolith {
    double z[2] = {0.0, 0.0};
  };
  // The exact discretisation of the otolith for one step length.
  struct Discretisation {
    double stepS = 0.0;
    double otolithDecay[2] = {};  // e^{p_i h}
    double otolithHold[2] = {};   // (e^{p_i h} - 1) / p_i
  };
  Discretisation Discretised(double stepS) const noexcept;
  void StepTilt(int axis, double force, const Discretisation& d) noexcept;
  void StepTranslation(int axis, double demand, double stepS) noexcept;

  kelma_cueing parameters_{};
  // The least-squares tilt rate over the horizon, w = (sum_i cz_i (zv_i - zs_i) + cv_i f_v -
  // cs_i f_s) / (g cos(theta) css), its coefficients set by Configure (docs/cueing.md).
  double coefficientZ_[2] = {};
  double coefficientVehicle_[2] = {};
  double coefficientSeat_[2] = {};
  double rampEnergy_ = 1.0;  // css
  Discretisation grid_;      // for the internal step
  void Design(double horizon, double decay) noexcept;
  // Per tilt axis (0: x into pitch, 1: y into roll): the vehicle's and the seat's otolith, and
  // the force-equivalent tilt angle theta (the seat's gravity share g sin(theta) along the axis).
  Otolith vehicle_[2];
  Otolith seat_[2];
  double theta_[2] = {0.0, 0.0};
  // Translation per axis x, y, z: displacement and velocity.
  double position_[3] = {0.0, 0.0, 0.0};
  double velocity_[3] = {0.0, 0.0, 0.0};
  RotationChannel rotation_;
};

}  // namespace KELMASDK
