// The washout filters against the closed-form responses of their transfer functions with the
// documented defaults (docs/cueing.md).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "motion/cueing_filter.h"
#include "motion/cueing_parameters.h"
#include "motion/cueing_queue.h"
#include "motion/cueing_runner.h"

namespace KELMASDK {
namespace {

// One filter step is half a millisecond, so after k calls of Step the closed forms are evaluated
// at t = k * 0.0005 s.
constexpr double kStepS = 0.0005;
constexpr double kDeg = kPi / 180.0;

// Rounding to the nearest whole step matters because the quotient of two doubles can fall just
// below it, and a plain cast would then lose a step.
int StepsFor(double seconds) { return static_cast<int>(std::lround(seconds / kStepS)); }

// x(t) for a 1 m/s^2 step with k = 1, wn = 2.5, z = 1, wb = 0.25; the seat's is k x(t) with the
// axis's translation gain k.
double SurgeStep(double t) {
  // The factors follow from the two poles: 1 / (2.5 - 0.25)^2 = 0.19753 and 1 / (2.5 - 0.25) =
  // 0.44444. At t = 0 the terms cancel, so the motion starts at the centre.
  return 0.19753 * std::exp(-0.25 * t) - 0.19753 * std::exp(-2.5 * t) -
         0.44444 * t * std::exp(-2.5 * t);
}

double DefaultTranslationGain(int axis) { return DefaultCueing().translationGain[axis]; }

TEST(CueingFilter, SurgeStepFollowsTheClosedFormWashesOutAndNeverCrossesCentre) {
  WashoutFilter filter;
  CueingInput in;
  in.accel[0] = 1.0;
  double peak = 0.0;
  double peakTime = 0.0;
  const double gain = DefaultTranslationGain(0);
  EXPECT_NEAR(gain, 0.15, 1e-7);
  for (int k = 1; k <= StepsFor(20.0); ++k) {
    filter.Step(in);
    const double t = k * kStepS;
    const double x = filter.Pose(kSurge) / gain;
    ASSERT_GE(x, 0.0) << "at " << t;
    ASSERT_NEAR(x, SurgeStep(t), 2e-5) << "at " << t;
    if (x > peak) {
      peak = x;
      peakTime = t;
    }
    if (k == StepsFor(1.0)) {
      EXPECT_NEAR(x, 0.1011, 5e-5);
    }
    if (k == StepsFor(10.0)) {
      EXPECT_NEAR(x, 0.0162, 5e-5);
    }
  }
  EXPECT_NEAR(peak, 0.1158, 5e-5);
  EXPECT_NEAR(peakTime, 1.607, 0.002);
}

TEST(CueingFilter, SwayAndHeaveHaveTheSameResponseOnTheirAxes) {
  for (int axis = 1; axis < 3; ++axis) {
    WashoutFilter filter;
    CueingInput in;
    in.accel[axis] = -2.0;
    for (int k = 0; k < StepsFor(1.0); ++k) {
      filter.Step(in);
    }
    EXPECT_NEAR(filter.Pose(kSurge + axis), -2.0 * DefaultTranslationGain(axis) * SurgeStep(1.0),
                1e-4)
        << axis;
    EXPECT_NEAR(filter.Pose(kSurge), 0.0, 1e-12);
  }
}

TEST(CueingFilter, SustainedSurgeTiltsTheSeatBackBy5853MilliDegreesAtTheRateLimit) {
  WashoutFilter filter;
  CueingInput in;
  in.accel[0] = 1.0;
  double previous = 0.0;
  // 3 deg/s as the parameter holds it (a float).
  const double limitPerStep = 0.05235988 * kStepS;
  for (int k = 1; k <= StepsFor(4.0); ++k) {
    filter.Step(in);
    const double tilt = filter.Tilt(1);
    // At 3 deg/s a step may change the tilt by at most 0.0015 deg; the factor just above 1 leaves
    // room for rounding.
    ASSERT_LE(std::fabs(tilt - previous), limitPerStep * (1 + 1e-6)) << k;
    previous = tilt;
    if (k == StepsFor(1.0)) {
      // Held back by the rate limit: about 3 deg after 1 s (a little less, for the low-pass
      // is slower than the limit in its first milliseconds).
      EXPECT_GT(tilt, -3.0 * kDeg);
      EXPECT_LT(tilt, -2.95 * kDeg);
    }
    // This is half a second after the limit alone would have reached the angle, which leaves the
    // low-pass time to settle.
    if (k == StepsFor(5.853 / 3.0 + 0.5)) {
      EXPECT_NEAR(tilt / kDeg, -5.853, 1e-3);
    }
  }
  // asin(1 / 9.80665) = 5.853 deg, reached after 5.853 / 3 = 1.95 s at the limit.
  EXPECT_NEAR(filter.Tilt(1) / kDeg, -5.853, 5e-4);
  EXPECT_NEAR(filter.Tilt(0), 0.0, 1e-12);
}

TEST(CueingFilter, SustainedSwayBanksTheSeatTheOtherWay) {
  WashoutFilter filter;
  CueingInput in;
  in.accel[1] = 1.0;
  for (int k = 0; k < StepsFor(4.0); ++k) {
    filter.Step(in);
  }
  // Sideways acceleration appears in Tilt(0) with a positive sign, whereas forward acceleration
  // gives a negative Tilt(1). A swapped sign would tilt the seat against the felt force.
  EXPECT_NEAR(filter.Tilt(0) / kDeg, 5.853, 5e-4);
}

TEST(CueingFilter, TiltLowPassReachesItsFractionsAtTheDocumentedTimes) {
  // Without the rate limit in the way (a large limit), the tilt target follows the low-pass:
  // 1 - (1 + wn t) e^(-wn t) of the final angle.
  kelma_cueing p = DefaultCueing();
  p.tiltRateLimit = 1.0F;
  WashoutFilter filter;
  filter.Configure(p);
  CueingInput in;
  in.attitude[1] = 0.01;  // a small attitude: linear all the way
  // The marks fit wn = 5: at 0.336 s, wn t is 1.68 and 1 - 2.68 * e^(-1.68) is about 0.50.
  const struct {
    double t;
    double fraction;
  } marks[] = {{0.107, 0.10}, {0.336, 0.50}, {0.778, 0.90}, {1.328, 0.99}};
  // The step count runs on from mark to mark, since the filter keeps its state; restarting it
  // would add the earlier time again.
  int k = 0;
  for (const auto& mark : marks) {
    for (; k < StepsFor(mark.t); ++k) {
      filter.Step(in);
    }
    EXPECT_NEAR(filter.Tilt(1) / 0.01, mark.fraction, 2e-3) << mark.t;
  }
}

// The rate through s^2 / (s + wr)^2, integrated: the angle of a 1 rad/s step is t e^(-wr t),
// its peak 1 / (e wr) = 0.14715 rad at 1 / wr = 0.4 s, and nothing lasts.
TEST(CueingFilter, RotationRateStepPeaksAt147MilliradiansAt400MsAndReturnsToNeutral) {
  for (int axis = 0; axis < 3; ++axis) {
    WashoutFilter filter;
    CueingInput in;
    in.rate[axis] = 1.0;
    double peak = 0.0;
    double peakTime = 0.0;
    for (int k = 1; k <= StepsFor(10.0); ++k) {
      filter.Step(in);
      const double t = k * kStepS;
      ASSERT_NEAR(filter.Pose(axis), t * std::exp(-2.5 * t), 1e-9) << t;
      ASSERT_GE(filter.Pose(axis), 0.0) << t;
      if (filter.Pose(axis) > peak) {
        peak = filter.Pose(axis);
        peakTime = t;
      }
    }
    EXPECT_NEAR(peak, 0.14715, 1e-5);
    EXPECT_NEAR(peakTime, 0.4, kStepS);
    // A sustained rate leaves no lasting angle.
    EXPECT_LT(std::fabs(filter.Pose(axis)), 1e-9);
  }
}

TEST(CueingFilter, ChangingParametersWhileMovingMakesNoJump) {
  WashoutFilter filter;
  CueingInput in;
  in.accel[0] = 3.0;
  in.accel[1] = -2.0;
  in.rate[2] = 0.5;
  for (int k = 0; k < StepsFor(0.7); ++k) {
    filter.Step(in);
  }
  // Each channel's pose is saved just before the change, so that the comparison spans a single
  // step with the new parameters.
  double before[kCueingChannels];
  for (int c = 0; c < kCueingChannels; ++c) {
    before[c] = filter.Pose(c);
  }
  kelma_cueing p = DefaultCueing();
  for (int i = 0; i < 3; ++i) {
    p.translationGain[i] = 3.0F;
    p.translationWn[i] = 6.0F;
    p.translationWb[i] = 1.0F;
    p.rotationGain[i] = 0.2F;
  }
  p.tiltGain = 2.0F;
  // The new values must act on the coming input and not rescale the present pose. Surge stands
  // near 0.23 here, so tripling it through the gain would jump by about 0.46, far beyond the
  // tolerance of 0.003.
  filter.Configure(p);
  filter.Step(in);
  for (int c = 0; c < kCueingChannels; ++c) {
    EXPECT_NEAR(filter.Pose(c), before[c], 3e-3) << c;
  }
}

TEST(CueingFilter, WashesOutToRestWithoutInput) {
  WashoutFilter filter;
  CueingInput in;
  in.accel[0] = 4.0;
  in.rate[0] = 1.0;
  for (int k = 0; k < StepsFor(2.0); ++k) {
    filter.Step(in);
  }
  // Checking that the moving filter is not at rest gives the later check its meaning.
  EXPECT_FALSE(filter.AtRest());
  const CueingInput rest;
  int k = 0;
  // The bound of 120 s ends the loop even if the filter never comes to rest; the check after it
  // then fails.
  for (; k < StepsFor(120.0) && !filter.AtRest(); ++k) {
    filter.Step(rest);
  }
  EXPECT_TRUE(filter.AtRest());
}

TEST(CueingRunner, ResultDoesNotDependOnHowTheCyclesSliceTime) {
  // The same time-stamped samples, advanced in 1 ms, 5.3 ms and 40 ms slices.
  const int64_t slices[] = {1'000'000, 5'300'000, 40'000'000};
  double results[3] = {};
  for (int s = 0; s < 3; ++s) {
    CueingQueue queue;
    CueingRunner runner;
    runner.Restart(0);
    // The spacing is that of a 60 Hz source, 180 samples in 3 s. They are queued before time
    // advances, so the runner has to apply each one by its stamp and not by the moment of the
    // call.
    for (int64_t t = 0; t < 3'000'000'000; t += 16'666'667) {
      TimedCueingInput sample;
      sample.timeNs = t;
      sample.input.accel[0] = std::sin(static_cast<double>(t) * 1e-9 * 3.0);
      queue.Push(sample);
    }
    for (int64_t now = 0; now <= 3'000'000'000; now += slices[s]) {
      runner.AdvanceTo(now, queue, false);
    }
    // Slices of 5.3 ms end at 2999.8 ms, so this last call brings each run to exactly 3 s before
    // the poses are compared.
    runner.AdvanceTo(3'000'000'000, queue, false);
    results[s] = runner.Filter().Pose(kSurge);
  }
  EXPECT_DOUBLE_EQ(results[0], results[1]);
  EXPECT_DOUBLE_EQ(results[0], results[2]);
}

// A sample written between two step boundaries is in the output at any later moment, also one
// before the next boundary: the filters are advanced to that moment itself, the step that the
// sample falls in holding it from its start (10 ms here). The yaw angle of a 1 rad/s rate step
// from t0 is (t - t0) e^(-2.5 (t - t0)) rad.
TEST(CueingRunner, TheOutputAtAMomentBetweenStepsCarriesTheSamplesUpToIt) {
  const int64_t stepAt = 10'200'000;
  for (const int64_t after : {int64_t{50'000}, int64_t{200'000}, int64_t{450'000},
                              int64_t{1'300'000}, int64_t{7'770'000}}) {
    SCOPED_TRACE(after);
    CueingQueue queue;
    CueingRunner runner;
    runner.Restart(0);
    runner.AdvanceTo(stepAt - 30'000, queue, false);
    TimedCueingInput sample;
    sample.timeNs = stepAt;
    sample.input.rate[2] = 1.0;
    queue.Push(sample);
    // In two slices, the first ending between the step and the moment.
    runner.AdvanceTo(stepAt + after / 3, queue, false);
    runner.AdvanceTo(stepAt + after, queue, false);
    const double t = static_cast<double>(stepAt + after - 10'000'000) * 1e-9;
    EXPECT_NEAR(runner.Filter().Pose(kYaw), t * std::exp(-2.5 * t), 1e-9);
    float held[8] = {};
    runner.HeldTelemetry(held);
    EXPECT_EQ(held[5], 1.0F);
  }
}

// A sustained 2 m/s^2 tilts the seat back by asin(2 / 9.80665) = 11.77 deg, beyond a pitch
// workspace of 5 deg.
kelma_cueing NarrowPitch() {
  kelma_cueing narrow = DefaultCueing();
  narrow.workspace[kPitch] = static_cast<float>(5.0 * kDeg);
  return narrow;
}

TEST(CueingRunner, AddsThePoseScaledIntoTheWorkspaceAndFlagsTheEdge) {
  CueingQueue queue;
  CueingRunner runner;
  runner.Configure(NarrowPitch(), false);
  runner.Restart(0);
  TimedCueingInput sample;
  sample.input.accel[0] = 2.0;
  queue.Push(sample);
  runner.AdvanceTo(300'000'000, queue, false);
  _kelma_data_packet packet{};
  packet.heave = 0.25F;
  const double pitch = runner.Filter().Pose(kPitch);
  ASSERT_GT(pitch, -2.5 * kDeg);  // still well inside: the cue is the pose as it is
  EXPECT_EQ(runner.AddTo(packet, nullptr), 0U);
  EXPECT_NEAR(packet.pitch, pitch / (5.0 * kDeg), 1e-6);
  EXPECT_FLOAT_EQ(packet.heave, 0.25F);
  for (int64_t t = 400'000'000; t <= 6'000'000'000; t += 100'000'000) {
    runner.AdvanceTo(t, queue, false);
  }
  packet = _kelma_data_packet{};
  EXPECT_EQ(runner.AddTo(packet, nullptr), uint32_t{KELMA_POSE_EDGE_PITCH});
  EXPECT_FLOAT_EQ(packet.pitch, -1.0F);
}

TEST(CueingRunner, AChangedWorkspaceMovesAnOutputAtItsEdgeNoFasterThanTheTiltRateLimit) {
  CueingQueue queue;
  CueingRunner runner;
  runner.Configure(NarrowPitch(), false);
  runner.Restart(0);
  TimedCueingInput sample;
  sample.input.accel[0] = 2.0;
  queue.Push(sample);
  for (int64_t t = 0; t <= 6'000'000'000; t += 100'000'000) {
    runner.AdvanceTo(t, queue, false);
  }
  kelma_cueing wider = NarrowPitch();
  wider.workspace[kPitch] = static_cast<float>(30.0 * kDeg);
  runner.Configure(wider, true);
  double previous = -5.0 * kDeg;
  for (int64_t t = 6'000'000'000; t < 14'000'000'000; t += 5'000'000) {
    runner.AdvanceTo(t, queue, false);
    _kelma_data_packet packet{};
    runner.AddTo(packet, nullptr);
    const double pitch = packet.pitch * runner.Workspace(kPitch);
    ASSERT_LE(std::fabs(pitch - previous), 0.05235988 * 0.005 * (1 + 1e-5)) << t;
    previous = pitch;
  }
  // The wider workspace reached: the pitch is the tilt's own.
  EXPECT_NEAR(previous, -std::asin(2.0 / 9.80665), 1e-4);
  EXPECT_EQ(runner.AtEdge(), 0U);
}

TEST(CueingQueue, FullRingDropsTheOldest) {
  CueingQueue queue;
  for (uint32_t i = 0; i < CueingQueue::kCapacity + 3; ++i) {
    TimedCueingInput sample;
    sample.timeNs = i;
    queue.Push(sample);
  }
  TimedCueingInput out;
  ASSERT_TRUE(queue.PopAtOrBefore(1000, out));
  // Stamps 0, 1 and 2 were overwritten by the three extra pushes. The pop hands out the oldest
  // sample that is due; the next one is stamped 4, so a request up to time 3 finds nothing.
  EXPECT_EQ(out.timeNs, 3);
  EXPECT_FALSE(queue.PopAtOrBefore(3, out));
}

// A push tells whether the consumer takes samples every cycle; clearing the mark tells whether a
// push may have counted on it since the consumer last looked (the wake-up it then did not make).
TEST(TelemetryRing, ThePushSeesTheDrainingMarkAndStoppingSeesThePushesSinceTheLastLook) {
  TelemetryRing ring;
  EXPECT_FALSE(ring.Push(StampedTelemetry{}));
  ring.StartDraining();
  EXPECT_TRUE(ring.Push(StampedTelemetry{}));
  const uint64_t seen = ring.Pushed();
  // No push came after the count was read, so stopping reports true. Further down, one more push
  // raises the count above the same value and stopping reports false.
  EXPECT_TRUE(ring.StopDraining(seen));
  EXPECT_FALSE(ring.Push(StampedTelemetry{}));
  ring.StartDraining();
  EXPECT_TRUE(ring.Push(StampedTelemetry{}));
  EXPECT_FALSE(ring.StopDraining(seen));
  // Pushes are counted whether or not the draining mark is set.
  EXPECT_EQ(ring.Pushed(), 4U);
}

// A row sets either the scalar or the array pointer and leaves the other null; the test uses this
// to choose how to write the value.
struct FieldCase {
  const char* field;
  float kelma_cueing::*scalar;
  float (kelma_cueing::*array)[3];
  float value;
};

TEST(CueingParameters, OutOfRangeValuesNameTheirField) {
  const float nan = std::nanf("");
  const FieldCase cases[] = {
      {"translationGain", nullptr, &kelma_cueing::translationGain, -0.1F},
      {"translationWn", nullptr, &kelma_cueing::translationWn, 0.0F},
      {"translationZeta", nullptr, &kelma_cueing::translationZeta, nan},
      {"translationWb", nullptr, &kelma_cueing::translationWb, 1e30F},
      {"tiltGain", &kelma_cueing::tiltGain, nullptr, INFINITY},
      {"tiltWn", &kelma_cueing::tiltWn, nullptr, -5.0F},
      {"tiltZeta", &kelma_cueing::tiltZeta, nullptr, 0.0F},
      {"tiltRateLimit", &kelma_cueing::tiltRateLimit, nullptr, 2.0F},
      {"rotationGain", nullptr, &kelma_cueing::rotationGain, nan},
      {"rotationWr", nullptr, &kelma_cueing::rotationWr, 0.0F},
  };
  EXPECT_EQ(InvalidCueingField(DefaultCueing()), nullptr);
  // Each row starts again from the defaults, so the returned name can come from the one changed
  // field alone. Array fields are changed at their last element, which a check of the first
  // element would miss.
  for (const FieldCase& c : cases) {
    kelma_cueing p = DefaultCueing();
    if (c.scalar != nullptr) {
      p.*c.scalar = c.value;
    } else {
      (p.*c.array)[2] = c.value;
    }
    const char* named = InvalidCueingField(p);
    ASSERT_NE(named, nullptr) << c.field;
    EXPECT_STREQ(named, c.field);
  }
  kelma_cueing p = DefaultCueing();
  p.workspace[4] = 1.5F;
  EXPECT_STREQ(InvalidCueingField(p), "workspace");
  p = DefaultCueing();
  p.channelGain[5] = -1.0F;
  EXPECT_STREQ(InvalidCueingField(p), "channelGain");
  p = DefaultCueing();
  p.translationGain[0] = 0.0F;  // a channel switched off is allowed
  p.tiltGain = 0.0F;
  // A gain of 0 is accepted, while the frequencies and damping values in the table above are
  // refused at 0.
  EXPECT_EQ(InvalidCueingField(p), nullptr);
}

TEST(CueingTelemetry, RefusesNonFiniteAndHugeValuesAndFlushesDenormals) {
  kelma_telemetry t{sizeof(kelma_telemetry), 0, 1, 2, 3, 0.1F, 0.2F, 0.3F, 0, 0};
  EXPECT_TRUE(UsableTelemetry(t));
  float kelma_telemetry::*fields[] = {
      &kelma_telemetry::accelX,       &kelma_telemetry::accelY,       &kelma_telemetry::accelZ,
      &kelma_telemetry::rateRoll,     &kelma_telemetry::ratePitch,    &kelma_telemetry::rateYaw,
      &kelma_telemetry::attitudeRoll, &kelma_telemetry::attitudePitch};
  for (auto field : fields) {
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY, 1e30F}) {
      // The bad value goes into a copy, so each refusal is caused by a single field. The value
      // 1e30 is finite and is refused for its size.
      kelma_telemetry u = t;
      u.*field = bad;
      EXPECT_FALSE(UsableTelemetry(u));
    }
  }
  // A value below the smallest normal float, about 1.2e-38, is accepted as telemetry but must
  // reach the filter as exactly 0.
  t.accelY = 1e-40F;
  ASSERT_TRUE(UsableTelemetry(t));
  // The eight values follow the order of the fields above: index 1 is accel[1] and index 7 is
  // attitude[1].
  const float values[kTelemetryValues] = {t.accelX, t.accelY, t.accelZ, 0, 0, 0, 0, -1e-39F};
  EXPECT_EQ(InputOf(values).accel[1], 0.0);
  EXPECT_EQ(InputOf(values).accel[0], 1.0);
  EXPECT_EQ(InputOf(values).attitude[1], 0.0);
}

}  // namespace
}  // namespace KELMASDK
