// The seat owner's profile acts on the motion cue, and the cue reaches each mixing with onset and
// tilt in one direction: telemetry written to an object driving the controller simulator (four
// and six actuators), the pitch read back from the position commands on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "device_models.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/profile_operations.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "platform/clock.h"
#include "test_support/private_folder.h"
#include "test_support/simulated_context.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

// The targets of a position command ("p" + two hex digits per actuator + ";"), 0 to 1.
std::vector<double> TargetsOf(const std::string& command) {
  std::vector<double> targets;
  for (std::size_t i = 1; i + 2 <= command.size() - 1; i += 2) {
    targets.push_back(std::strtol(command.substr(i, 2).c_str(), nullptr, 16) / 255.0);
  }
  return targets;
}

// The seat's pitch that the targets make, in pose inputs (rotation ratio 1): nose down positive.
double PitchOf(const std::vector<double>& a) {
  if (a.size() == 6) {
    return 2.0 * ((a[0] + a[1] + a[2] + a[5]) / 4.0 - (a[3] + a[4]) / 2.0);
  }
  return (a[1] + a[2]) / 2.0 - a[0];
}

struct Row {
  const char* name;
  const char* identification;
  // The profile's pitch input; empty: no profile.
  const char* pitch;
  // The pitch on the wire at the cue's peak, as a share of the cue's own (0.562 of the
  // workspace); 0: the soft edge at 1.
  double share;
};

class CueShaping : public SimulatedContextTest<::testing::TestWithParam<Row>> {};
class CueShapingOnTheWire : public SimulatedContextTest<> {};

// A pitch rate of 1 rad/s for 1 s: t e^(-2.5 t), at most 0.147 rad, 0.562 of the 15 deg
// workspace, at 0.4 s. The profile's invert flips it, its gain scales it (its limit then the
// gain), its input limit of 0.5 doubles it into the soft edge at 1.
TEST_P(CueShaping, TheProfilesInvertGainAndLimitActOnTheCuedPitch) {
  const Row row = GetParam();
  sim::ControllerOptions options;
  options.identification = row.identification;
  StartSimulated(std::move(options));
  if (row.pitch[0] != '\0') {
    const std::string path = folder.folder() + "/shape.json";
    std::ofstream(path) << "{\"version\": 1, \"inputs\": {\"pitch\": " << row.pitch << "}}";
    ASSERT_EQ(LoadProfile(*context, path), 0);
  }
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  // The profile blends in over a second of cycles.
  _kelma_data_packet packet = InitialPacket();
  const auto blendEnd = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < blendEnd) {
    ASSERT_EQ(Write(*context, &packet), 0);
    std::this_thread::sleep_for(10ms);
  }
  const std::size_t before = controller->CommandCount();
  kelma_telemetry rate{};
  rate.size = sizeof(rate);
  rate.ratePitch = 1.0F;
  uint32_t flags = 0;
  const auto end = std::chrono::steady_clock::now() + 1000ms;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(WriteTelemetry(*context, &rate), 0);
    kelma_pose pose{};
    pose.size = sizeof(pose);
    ASSERT_EQ(GetPose(*context, &pose), 0);
    flags |= pose.flags;
    std::this_thread::sleep_for(5ms);
  }
  const std::vector<std::string> all = controller->Commands();
  double high = -2.0;
  double low = 2.0;
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].rfind("p", 0) == 0) {
      const double pitch = PitchOf(TargetsOf(all[i]));
      high = std::max(high, pitch);
      low = std::min(low, pitch);
    }
  }
  constexpr double kCuePeak = 0.14715 / 0.2617994;
  // The wire's resolution is 1/255 of the travel; the target limits hold 0.01 to 0.99.
  constexpr double kTolerance = 0.02;
  if (row.share == 0.0) {
    EXPECT_NEAR(high, 0.98, kTolerance) << row.name;
    EXPECT_NE(flags & KELMA_POSE_EDGE_PITCH, 0U) << row.name;
  } else if (row.share > 0.0) {
    EXPECT_NEAR(high, row.share * kCuePeak, kTolerance) << row.name;
    EXPECT_GT(low, -kTolerance) << row.name;
    EXPECT_EQ(flags, 0U) << row.name;
  } else {
    EXPECT_NEAR(low, row.share * kCuePeak, kTolerance) << row.name;
    EXPECT_LT(high, kTolerance) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FourAndSixActuators, CueShaping,
    ::testing::Values(Row{"four_none", "KELMA-DEVICE", "", 1.0},
                      Row{"four_invert", "KELMA-DEVICE", "{\"invert\": true}", -1.0},
                      Row{"four_gain", "KELMA-DEVICE", "{\"gain\": 0.5}", 0.5},
                      Row{"four_limit", "KELMA-DEVICE", "{\"inputLimit\": 0.5}", 0.0},
                      Row{"six_none", "KELMA6-DEVICE", "", 1.0},
                      Row{"six_invert", "KELMA6-DEVICE", "{\"invert\": true}", -1.0},
                      Row{"six_gain", "KELMA6-DEVICE", "{\"gain\": 0.5}", 0.5},
                      Row{"six_limit", "KELMA6-DEVICE", "{\"inputLimit\": 0.5}", 0.0}),
    [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

// A forward acceleration of 1 m/s^2 on the four-actuator seat: the onset (surge) and the tilt
// both pitch the seat nose up, so the pitch on the wire never turns nose down.
TEST_F(CueShapingOnTheWire, ForwardOnsetAndTiltPitchTheFourActuatorSeatTheSameWay) {
  StartSimulated();
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  const std::size_t before = controller->CommandCount();
  kelma_telemetry forward{};
  forward.size = sizeof(forward);
  forward.accelX = 1.0F;
  const auto end = std::chrono::steady_clock::now() + 2500ms;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(WriteTelemetry(*context, &forward), 0);
    std::this_thread::sleep_for(10ms);
  }
  const std::vector<std::string> all = controller->Commands();
  double low = 0.0;
  int positions = 0;
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].rfind("p", 0) == 0) {
      const double pitch = PitchOf(TargetsOf(all[i]));
      ASSERT_LE(pitch, 1.0 / 255.0 + 1e-9) << all[i];
      low = std::min(low, pitch);
      ++positions;
    }
  }
  EXPECT_GT(positions, 100);
  // After 2.5 s the tilt's 3 deg/s and the onset's 0.15 x 0.1 m make about 0.4 of the travel.
  EXPECT_LT(low, -0.3);
}

}  // namespace
}  // namespace KELMASDK
