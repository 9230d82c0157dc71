// The choice of cueing algorithm end to end: an object whose update thread drives the controller
// simulator on a pseudo-terminal, its mode changed while the seat moves, the pose each cycle
// sent sampled from the update callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "cueing_seat_fixture.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "platform/clock.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

class CueingModeTest : public CueingSeatTest {
 protected:
  void OpenAndWaitReady() {
    CueingSeatTest::OpenAndWaitReady();
    StartSampling();
  }
  kelma_cueing InUse() const {
    kelma_cueing c{};
    c.size = sizeof(c);
    EXPECT_EQ(GetCueing(*context, &c), 0);
    return c;
  }
  // Writes the telemetry every 5 ms for `seconds`, as a 200 Hz host would.
  void Drive(const kelma_telemetry& t, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(WriteTelemetry(*context, &t), 0);
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(CueingModeTest, SwitchingModesWhileMovingNeverJumpsBeyondTheRateLimits) {
  OpenAndWaitReady();
  kelma_telemetry t{};
  t.size = sizeof(t);
  t.accelX = 3.0F;
  t.accelY = -2.0F;
  t.accelZ = 1.0F;
  kelma_cueing c = InUse();
  ASSERT_EQ(c.mode, KELMA_CUEING_CLASSICAL);
  Drive(t, 2.0);
  // Classical has the seat tilted back, banked and at its surge and sway edges.
  c.mode = KELMA_CUEING_PERCEIVED;
  ASSERT_EQ(SetCueing(*context, &c), 0);
  Drive(t, 2.5);
  c.mode = KELMA_CUEING_CLASSICAL;
  ASSERT_EQ(SetCueing(*context, &c), 0);
  Drive(t, 2.0);
  const auto all = Samples();
  ASSERT_GT(all.size(), 400U);
  // Each cycle's change: the angles at most twice the tilt-rate limit (the algorithm's own tilt
  // and the switch's carried offset), the displacements well below the 0.1 m of a jump from an
  // edge to the centre. One internal step of slack per cycle.
  const double tiltRate = c.tiltRateLimit;
  double largestAngle = 0.0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    const double dt = static_cast<double>(all[i].timeNs - all[i - 1].timeNs) * 1e-9 + 0.0005;
    const double angle = std::fmax(std::fabs(all[i].roll - all[i - 1].roll),
                                   std::fabs(all[i].pitch - all[i - 1].pitch));
    largestAngle = std::fmax(largestAngle, angle / dt);
    ASSERT_LE(angle, 2.0 * tiltRate * dt + 1e-6) << i;
    for (const auto member : {&kelma_pose::surge, &kelma_pose::sway, &kelma_pose::heave}) {
      ASSERT_LE(std::fabs(all[i].*member - all[i - 1].*member), 1.0 * dt) << i;
    }
  }
  EXPECT_GT(largestAngle, 0.5 * tiltRate);
  EXPECT_EQ(InUse().mode, KELMA_CUEING_CLASSICAL);
}

TEST_F(CueingModeTest, AHostOfTheFirstLayoutKeepsTheModeInUseAndBadValuesAreNamed) {
  OpenAndWaitReady();
  kelma_cueing c = InUse();
  c.mode = KELMA_CUEING_PERCEIVED;
  c.perceivedHorizon = 3.0F;
  ASSERT_EQ(SetCueing(*context, &c), 0);
  // A host of the first layout reads 144 bytes and sets them back with a changed gain.
  struct FirstLayout {
    unsigned char bytes[KELMA_CUEING_SIZE_1];
    unsigned char guard[8];
  } first{};
  std::memset(first.guard, 0x5A, sizeof(first.guard));
  const uint32_t size = KELMA_CUEING_SIZE_1;
  std::memcpy(first.bytes, &size, sizeof(size));
  auto* old = reinterpret_cast<kelma_cueing*>(first.bytes);
  ASSERT_EQ(GetCueing(*context, old), 0);
  for (const unsigned char b : first.guard) {
    ASSERT_EQ(b, 0x5A);
  }
  old->rotationGain[2] = 0.5F;
  ASSERT_EQ(SetCueing(*context, old), 0);
  const kelma_cueing after = InUse();
  EXPECT_EQ(after.mode, KELMA_CUEING_PERCEIVED);
  EXPECT_EQ(after.perceivedHorizon, 3.0F);
  EXPECT_EQ(after.rotationGain[2], 0.5F);
  c = after;
  c.perceivedEdgeShare = std::nanf("");
  EXPECT_EQ(SetCueing(*context, &c), -1);
  EXPECT_EQ(BacklogCount("Cueing parameter perceivedEdgeShare is out of range; nothing changed."),
            1U);
  c = after;
  c.mode = 7;
  EXPECT_EQ(SetCueing(*context, &c), -1);
  EXPECT_EQ(BacklogCount("Cueing parameter mode is out of range; nothing changed."), 1U);
  EXPECT_EQ(InUse().perceivedEdgeShare, after.perceivedEdgeShare);
}

}  // namespace
}  // namespace KELMASDK
