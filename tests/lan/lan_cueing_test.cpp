// Motion cueing in LAN mode: the pose the filters compute reaches the simulated unit as the
// pose fields of each motion message, against the closed-form surge step of docs/cueing.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "lan_sim.h"
#include "lan_test_support.h"
#include "platform/clock.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"

namespace KELMASDK {
namespace {

using namespace lantest;
using namespace test_support;

// The displacement for a 1 m/s^2 surge step with the default translation filter.
double SurgeStep(double t) {
  return t <= 0 ? 0.0
                : 0.19753 * std::exp(-0.25 * t) - 0.19753 * std::exp(-2.5 * t) -
                      0.44444 * t * std::exp(-2.5 * t);
}

// The number after "name": in a motion message; NaN when the member is missing.
double Member(const std::string& message, const char* name) {
  const std::string key = std::string("\"") + name + "\":";
  const std::size_t at = message.find(key);
  if (at == std::string::npos) {
    return std::nan("");
  }
  return std::strtod(message.c_str() + at + key.size(), nullptr);
}

TEST(LanCueing, TheSurgeStepReachesTheUnitAsThePoseInputOfEachMessage) {
  sim::LanUnitOptions options;
  options.marker = "KELMA4DOF-SN0001";
  sim::LanUnit unit(options);
  ASSERT_TRUE(unit.Start());
  PrivateFolder folder{"kelma-lan-cueing"};
  ClientContext context{SimulatorEnvironment({}, folder, LoopbackInterfaces())};
  ASSERT_EQ(Open(context), 0);
  ASSERT_TRUE(unit.WaitForMessages(1, 30000));
  ASSERT_EQ(unit.Messages()[0], kInitialFullMessage);

  // A workspace of 0.2 m for surge, so that the step's peak of 0.1158 m is not clamped: the
  // message then carries the displacement divided by 0.2.
  constexpr double kSurgeWorkspace = 0.2;
  constexpr double kGain = 0.15;
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(GetCueing(context, &parameters), 0);
  parameters.workspace[3] = static_cast<float>(kSurgeWorkspace);
  ASSERT_EQ(SetCueing(context, &parameters), 0);

  kelma_telemetry step{};
  step.size = sizeof(step);
  step.accelX = 1.0F;
  const std::size_t before = unit.Messages().size();
  const int64_t written = platform::MonotonicNowNs();
  ASSERT_EQ(WriteTelemetry(context, &step), 0);
  // Through the peak at 1.607 s, to 2 s after the write: one message every 5 ms or so.
  for (std::size_t count = before + 1; unit.MessageTimesNs().back() < written + 2'000'000'000;
       ++count) {
    ASSERT_TRUE(unit.WaitForMessages(count, 30000));
  }
  const std::vector<std::string> messages = unit.Messages();
  const std::vector<int64_t> times = unit.MessageTimesNs();
  ASSERT_EQ(Close(context), 0);

  int cued = 0;
  double peak = 0;
  for (std::size_t i = before; i < messages.size(); ++i) {
    const double surge = Member(messages[i], "surge");
    ASSERT_FALSE(std::isnan(surge)) << messages[i];
    if (times[i] < written) {
      continue;
    }
    ++cued;
    const double t = static_cast<double>(times[i] - written) * 1e-9;
    // A float's step: the message writes every digit of the pose input that was sent. The
    // time is the message's arrival, which lags its cycle's start by the cycle's own work: a
    // tolerance of 1 % of the peak covers it (the response's slope is below 0.2 m/s).
    // The unit is a four-actuator one, whose mixing's surge column is its pitch column: the
    // forward onset enters negated, nose up as the tilt (the default gain of 0.15 on it).
    ASSERT_NEAR(-surge * kSurgeWorkspace, kGain * SurgeStep(t), kGain * (0.01 * 0.1158 + 1e-4))
        << "at " << t << " s: " << messages[i];
    ASSERT_LE(surge, 0.0) << messages[i];
    // The tilt goes into pitch, forward acceleration as nose up: a negative pitch input.
    ASSERT_LE(Member(messages[i], "pitch"), 0.0) << messages[i];
    peak = std::max(peak, -surge * kSurgeWorkspace);
  }
  EXPECT_GT(cued, 200);  // a cycle about every 5 ms
  EXPECT_NEAR(peak, kGain * 0.1158, kGain * (0.01 * 0.1158 + 1e-4));
}

}  // namespace
}  // namespace KELMASDK
