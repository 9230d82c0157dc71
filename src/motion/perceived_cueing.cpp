// The perceived mode's steps: closed-form predictive tilt and soft-edged translation; rotation
// through the classical mode's channel.
#include "motion/perceived_cueing.h"

#include <algorithm>
#include <cmath>

#include "motion/cueing_parameters.h"

namespace KELMASDK {
namespace {

constexpr double kRestLimit = 1e-6;
// The poles -1/tau_L and -1/tau_S and their residues in K (tau_a s + 1) / ((tau_L s + 1)(tau_S s
// + 1)) = r_0 / (s - p_0) + r_1 / (s - p_1).
constexpr double kPole[2] = {-1.0 / kOtolithLongLag, -1.0 / kOtolithShortLag};
constexpr double Residue(int i) {
  const double p = kPole[i];
  const double other = kPole[1 - i];
  return kOtolithGain * (kOtolithLead * p + 1.0) /
         (kOtolithLongLag * kOtolithShortLag * (p - other));
}
constexpr double kResidue[2] = {Residue(0), Residue(1)};
// The smallest cosine the tilt's solution divides by (a workspace of pi/2 used whole).
constexpr double kMinCosine = 1e-3;

}  // namespace

PerceivedCueing::PerceivedCueing() noexcept { Configure(DefaultCueing()); }

void PerceivedCueing::Configure(const kelma_cueing& p) noexcept {
  if (p.perceivedHorizon != parameters_.perceivedHorizon ||
      p.perceivedDecay != parameters_.perceivedDecay) {
    Design(p.perceivedHorizon, p.perceivedDecay);
  }
  parameters_ = p;
  grid_ = Discretised(kCueingStepNs * 1e-9);
  rotation_.Configure(p);
}

PerceivedCueing::Discretisation PerceivedCueing::Discretised(double stepS) const noexcept {
  Discretisation d;
  d.stepS = stepS;
  for (int i = 0; i < 2; ++i) {
    d.otolithDecay[i] = std::exp(kPole[i] * stepS);
    d.otolithHold[i] = std::expm1(kPole[i] * stepS) / kPole[i];
  }
  return d;
}

void PerceivedCueing::Design(double horizon, double decay) noexcept {
  // Over 0 <= t <= T, the perceived force's response to the state and the held inputs, and to a
  // unit ramp of the seat's force, s(t) = sum_j r_j (e^{p_j t} - 1 - p_j t) / p_j^2; the
  // coefficients are the integrals of their products with s(t) (Simpson's rule, 256 intervals).
  constexpr int kIntervals = 256;
  const double d = 1.0 / decay;
  const double h = horizon / kIntervals;
  double z[2] = {}, vehicle[2] = {}, seat[2] = {}, energy = 0.0;
  for (int k = 0; k <= kIntervals; ++k) {
    const double t = k * h;
    const double weight = (k == 0 || k == kIntervals) ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0);
    double ramp = 0.0;
    for (int j = 0; j < 2; ++j) {
      ramp += kResidue[j] * (std::expm1(kPole[j] * t) - kPole[j] * t) / (kPole[j] * kPole[j]);
    }
    energy += weight * ramp * ramp;
    for (int i = 0; i < 2; ++i) {
      const double pt = std::exp(kPole[i] * t);
      // The vehicle's force f_v e^{-t/tau_p} through r_i / (s - p_i), from rest.
      const double sum = kPole[i] + d;
      const double decaying = std::fabs(sum) < 1e-9 ? t * pt : (pt - std::exp(-d * t)) / sum;
      z[i] += weight * kResidue[i] * pt * ramp;
      vehicle[i] += weight * kResidue[i] * decaying * ramp;
      seat[i] += weight * kResidue[i] * std::expm1(kPole[i] * t) / kPole[i] * ramp;
    }
  }
  for (int i = 0; i < 2; ++i) {
    coefficientZ_[i] = z[i] * h / 3.0;
    coefficientVehicle_[i] = vehicle[i] * h / 3.0;
    coefficientSeat_[i] = seat[i] * h / 3.0;
  }
  rampEnergy_ = energy * h / 3.0;
}

void PerceivedCueing::Reset() noexcept {
  for (int axis = 0; axis < 2; ++axis) {
    vehicle_[axis] = Otolith{};
    seat_[axis] = Otolith{};
    theta_[axis] = 0.0;
  }
  std::fill(std::begin(position_), std::end(position_), 0.0);
  std::fill(std::begin(velocity_), std::end(velocity_), 0.0);
  rotation_.Reset();
}

void PerceivedCueing::StepTilt(int axis, double force, const Discretisation& d) noexcept {
  const double stepS = d.stepS;
  const kelma_cueing& p = parameters_;
  const double theta = theta_[axis];
  const double seatForce = kStandardGravity * std::sin(theta);
  // The tilt rate w that, held over the horizon, brings the seat's perceived force closest to
  // the vehicle's in the least-squares sense: the vehicle's force predicted to decay with
  // tau_p, the seat's to change at g cos(theta) w.
  double free = 0.0;
  for (int i = 0; i < 2; ++i) {
    free += coefficientZ_[i] * (vehicle_[axis].z[i] - seat_[axis].z[i]) +
            coefficientVehicle_[i] * force - coefficientSeat_[i] * seatForce;
  }
  double rate = free / (kStandardGravity * std::max(std::cos(theta), kMinCosine) * rampEnergy_);
  // Within the tilt-rate limit, slowing towards the edge: |w| <= (edge -+ theta) / tau_e.
  const int channel = axis == 0 ? kPitch : kRoll;
  const double edge = double{p.perceivedEdgeShare} * p.workspace[channel];
  const double limit = p.tiltRateLimit;
  const double edgeTime = p.perceivedTiltEdgeTime;
  const double up = std::min(limit, std::max(0.0, (edge - theta) / edgeTime));
  const double down = std::min(limit, std::max(0.0, (edge + theta) / edgeTime));
  rate = std::clamp(rate, -down, up);
  // Both otoliths advanced exactly with their force held over the step.
  for (int i = 0; i < 2; ++i) {
    vehicle_[axis].z[i] = d.otolithDecay[i] * vehicle_[axis].z[i] + d.otolithHold[i] * force;
    seat_[axis].z[i] = d.otolithDecay[i] * seat_[axis].z[i] + d.otolithHold[i] * seatForce;
  }
  theta_[axis] = theta + rate * stepS;
}

void PerceivedCueing::StepTranslation(int axis, double demand, double stepS) noexcept {
  const kelma_cueing& p = parameters_;
  const double wc = p.perceivedCentreWn[axis];
  double& x = position_[axis];
  double& v = velocity_[axis];
  // The demand less a critically damped return to centre.
  const double wanted = demand - wc * wc * x - 2.0 * wc * v;
  // The soft edge: never faster than what braking at edgeAccel stops before the edge.
  const double edge = double{p.perceivedEdgeShare} * p.workspace[kSurge + axis];
  const double brake = p.perceivedEdgeAccel[axis];
  const double most = p.perceivedMaxAccel;
  const double fastest = std::sqrt(2.0 * brake * std::max(edge - x, 0.0));
  const double slowest = -std::sqrt(2.0 * brake * std::max(edge + x, 0.0));
  const double high = std::min(most, (fastest - v) / stepS);
  const double low = std::max(-most, (slowest - v) / stepS);
  // Outside the edge (a workspace made smaller): back inside at the most allowed.
  const double accel =
      low > high ? std::clamp(0.5 * (low + high), -most, most) : std::clamp(wanted, low, high);
  v += accel * stepS;
  x += v * stepS;
}

void PerceivedCueing::Step(const CueingInput& in, double stepS) noexcept {
  const kelma_cueing& p = parameters_;
  // The grid's step as Configure discretised it; the part of a step for its own length.
  const Discretisation d = stepS == grid_.stepS ? grid_ : Discretised(stepS);
  // The force along each tilt axis the vehicle's rider feels: x forward acceleration, less
  // gravity's share in the vehicle's own pitch (nose down: forward); y the same with its roll.
  const double force[2] = {
      double{p.channelGain[kPitch]} * (in.accel[0] - kStandardGravity * std::sin(in.attitude[1])),
      double{p.channelGain[kRoll]} * (in.accel[1] + kStandardGravity * std::sin(in.attitude[0])),
  };
  double demand[3];
  for (int axis = 0; axis < 2; ++axis) {
    // What the tilt does not give, before this step's tilt.
    demand[axis] = double{p.perceivedOnsetGain[axis]} * p.channelGain[kSurge + axis] *
                   (in.accel[axis] - kStandardGravity * std::sin(theta_[axis]));
  }
  demand[2] = double{p.perceivedOnsetGain[2]} * p.channelGain[kHeave] * in.accel[2];
  for (int axis = 0; axis < 2; ++axis) {
    StepTilt(axis, force[axis], d);
  }
  for (int axis = 0; axis < 3; ++axis) {
    StepTranslation(axis, demand[axis], stepS);
  }
  rotation_.Step(in.rate, stepS);
}

double PerceivedCueing::Tilt(int axis) const noexcept {
  // Roll carries theta_y (g sin(roll) along y); pitch carries -theta_x (nose up for forward).
  return axis == 0 ? theta_[1] : -theta_[0];
}

double PerceivedCueing::Pose(int channel) const noexcept {
  switch (channel) {
    case kRoll:
      return rotation_.Angle(0) + Tilt(0);
    case kPitch:
      return rotation_.Angle(1) + Tilt(1);
    case kYaw:
      return rotation_.Angle(2);
    default:
      return position_[channel - kSurge];
  }
}

bool PerceivedCueing::AtRest() const noexcept {
  const auto small = [](double v) { return std::fabs(v) < kRestLimit; };
  for (int axis = 0; axis < 2; ++axis) {
    if (!small(theta_[axis]) || !small(vehicle_[axis].z[0]) || !small(vehicle_[axis].z[1]) ||
        !small(seat_[axis].z[0]) || !small(seat_[axis].z[1])) {
      return false;
    }
  }
  for (int axis = 0; axis < 3; ++axis) {
    if (!small(position_[axis]) || !small(velocity_[axis])) {
      return false;
    }
  }
  return rotation_.AtRest(kRestLimit);
}

}  // namespace KELMASDK
