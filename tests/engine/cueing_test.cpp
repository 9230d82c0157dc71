// Motion cueing end to end: telemetry written to an object whose update thread drives the
// controller simulator on a pseudo-terminal; the pose each cycle sent, sampled from the update
// callback, against the closed-form responses of docs/cueing.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "cueing_seat_fixture.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "kelma.h"
#include "platform/clock.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
using Lines = std::vector<std::string>;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// 3 deg/s as the parameter holds it, and one internal step of slack per cycle.
constexpr double kTiltRate = 0.05235988;

kelma_telemetry Telemetry(float accelX = 0, float accelY = 0, float rateYaw = 0) {
  kelma_telemetry t{};
  t.size = sizeof(t);
  t.accelX = accelX;
  t.accelY = accelY;
  t.rateYaw = rateYaw;
  return t;
}

// The default translation gain, and a 1 m/s^2 step's response for a gain of 1.
constexpr double kTranslationGain = 0.15;
double SurgeStep(double t) {
  return t <= 0 ? 0.0
                : 0.19753 * std::exp(-0.25 * t) - 0.19753 * std::exp(-2.5 * t) -
                      0.44444 * t * std::exp(-2.5 * t);
}

class CueingTest : public CueingSeatTest {
 protected:
  // Waits until the callback has sampled a cycle of `timeNs` or later.
  bool WaitForSampleAfter(int64_t timeNs) const {
    return WaitFor([&] {
      const auto all = Samples();
      return !all.empty() && all.back().timeNs >= timeNs;
    });
  }
  Lines CommandsFrom(std::size_t index) const {
    const Lines all = controller->Commands();
    return index < all.size() ? Lines(all.begin() + static_cast<long>(index), all.end()) : Lines{};
  }
};

TEST_F(CueingTest, ParametersAloneChangeNothingOnTheWire) {
  OpenAndWaitReady();
  const std::size_t before = controller->CommandCount();
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(GetCueing(*context, &parameters), 0);
  parameters.tiltWn = 3.0F;
  ASSERT_EQ(SetCueing(*context, &parameters), 0);
  _kelma_data_packet sentinel = InitialPacket();
  sentinel.axis1 = 0.25F;
  SetAxisProcessingMode(*context, false);
  ASSERT_EQ(Write(*context, &sentinel), 0);
  const std::string position = PositionCommand4(0.25F, 0.5F, 0.5F, 0.5F);
  ASSERT_TRUE(controller->WaitForCommand(position));
  // One cycle for the sentinel, nothing between.
  EXPECT_EQ(CommandsFrom(before), (Lines{position}));
}

TEST_F(CueingTest, SurgeStepIsSentEveryCycleAsTheClosedFormWithTheTiltAtItsRateLimit) {
  OpenAndWaitReady();
  StartSampling();
  const kelma_telemetry step = Telemetry(1.0F);
  const int64_t written = platform::MonotonicNowNs();
  ASSERT_EQ(WriteTelemetry(*context, &step), 0);
  ASSERT_TRUE(WaitForSampleAfter(written + 2'500'000'000));
  const auto all = Samples();
  int cycles = 0;
  const kelma_pose* previous = nullptr;
  for (const kelma_pose& pose : all) {
    if (pose.timeNs < written) {
      continue;
    }
    ++cycles;
    const double t = static_cast<double>(pose.timeNs - written) * 1e-9;
    // Within 1 % of the peak, plus the write's own delay of a few internal steps.
    ASSERT_NEAR(pose.surge, kTranslationGain * SurgeStep(t),
                kTranslationGain * (0.01 * 0.1158 + 1e-4))
        << t;
    // The peak of 0.0174 m is far inside the workspace of 0.10 m.
    ASSERT_EQ(pose.flags, 0U) << t;
    ASSERT_GE(pose.surge, 0.0F) << t;
    if (previous != nullptr) {
      const double dt = static_cast<double>(pose.timeNs - previous->timeNs) * 1e-9;
      ASSERT_LE(std::fabs(pose.pitch - previous->pitch), kTiltRate * (dt + 0.0005) + 1e-6) << t;
    }
    previous = &pose;
  }
  // About one cycle per 5 ms pause and exchange, with no packet written.
  EXPECT_GT(cycles, 100);
  EXPECT_LT(all.back().pitch, -5.0 * kDeg);
  EXPECT_GT(all.back().pitch, -5.86 * kDeg);
}

// A 2 rad/s yaw rate: 2 t e^(-2.5 t) would peak at 0.294 rad at 0.4 s, beyond 15 deg; the cue
// brakes into the edge, rests there flagged and counted, and returns to neutral with the rate
// still on.
TEST_F(CueingTest, YawBeyondTheWorkspaceStopsAtItsEdgeFlaggedAndReturnsToNeutral) {
  OpenAndWaitReady();
  StartSampling();
  const kelma_telemetry spin = Telemetry(0, 0, 2.0F);
  const int64_t written = platform::MonotonicNowNs();
  ASSERT_EQ(WriteTelemetry(*context, &spin), 0);
  ASSERT_TRUE(WaitForSampleAfter(written + 4'000'000'000));
  const float edge = static_cast<float>(15.0 * kDeg);
  int atEdge = 0;
  for (const kelma_pose& pose : Samples()) {
    ASSERT_LE(pose.yaw, edge);
    ASSERT_EQ((pose.flags & KELMA_POSE_EDGE_YAW) != 0, pose.yaw == edge) << pose.yaw;
    ASSERT_EQ(pose.flags & ~uint32_t{KELMA_POSE_EDGE_YAW}, 0U);
    atEdge += pose.yaw == edge ? 1 : 0;
  }
  EXPECT_GT(atEdge, 0);
  EXPECT_GT(GetCueingClamps(*context), 0U);
  // 4 s of 2 rad/s: 8 e^(-10) = 0.0004 rad.
  EXPECT_LT(std::fabs(Samples().back().yaw), 0.001F);
}

TEST_F(CueingTest, RefusesBadTelemetryAndParametersNamingTheField) {
  OpenAndWaitReady();
  EXPECT_EQ(WriteTelemetry(*context, nullptr), -1);
  kelma_telemetry t = Telemetry(1.0F);
  t.size = sizeof(t) - 4;
  EXPECT_EQ(WriteTelemetry(*context, &t), -1);
  t.size = sizeof(t) + 4;
  EXPECT_EQ(WriteTelemetry(*context, &t), -1);
  for (const float bad : {std::nanf(""), INFINITY, 1e30F}) {
    t = Telemetry(bad);
    EXPECT_EQ(WriteTelemetry(*context, &t), -1);
  }
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(GetCueing(*context, &parameters), 0);
  EXPECT_FLOAT_EQ(parameters.translationWn[0], 2.5F);
  parameters.tiltRateLimit = -1.0F;
  EXPECT_EQ(SetCueing(*context, &parameters), -1);
  EXPECT_EQ(BacklogCount("Cueing parameter tiltRateLimit is out of range; nothing changed."), 1U);
  parameters.tiltRateLimit = 0.02F;
  parameters.size = 8;
  EXPECT_EQ(SetCueing(*context, &parameters), -1);
  parameters.size = sizeof(parameters);
  EXPECT_EQ(SetCueing(*context, &parameters), 0);
  kelma_cueing back{};
  back.size = sizeof(back);
  ASSERT_EQ(GetCueing(*context, &back), 0);
  EXPECT_FLOAT_EQ(back.tiltRateLimit, 0.02F);
  kelma_pose pose{};
  EXPECT_EQ(GetPose(*context, &pose), -1);  // size 0
  // Nothing was taken: no telemetry moved the loop.
  EXPECT_FALSE(context->cueing.Wanted());
}

TEST_F(CueingTest, WithoutCueingThePoseIsThePacketsThroughTheWorkspace) {
  OpenAndWaitReady();
  _kelma_data_packet packet = InitialPacket();
  packet.pitch = 0.5F;
  packet.heave = -2.0F;  // limited to -1
  const int64_t written = platform::MonotonicNowNs();
  ASSERT_EQ(Write(*context, &packet), 0);
  kelma_pose pose{};
  pose.size = sizeof(pose);
  ASSERT_TRUE(WaitFor([&] { return GetPose(*context, &pose) == 0 && pose.timeNs >= written; }));
  EXPECT_FLOAT_EQ(pose.pitch, static_cast<float>(0.5 * 15.0 * kDeg));
  EXPECT_FLOAT_EQ(pose.heave, -0.10F);
  EXPECT_FLOAT_EQ(pose.roll, 0.0F);
  SetOriginMode(*context, true);
  ASSERT_TRUE(WaitFor([&] { return GetPose(*context, &pose) == 0 && pose.pitch == 0.0F; }));
}

TEST_F(CueingTest, TheWatchdogParksWhenTelemetryStopsAndTheFiltersRestartFromRest) {
  ASSERT_EQ(SetHostTimeout(*context, 150), 0);
  OpenAndWaitReady();
  StartSampling();
  const kelma_telemetry push = Telemetry(2.0F, 0, 0.5F);
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(WriteTelemetry(*context, &push), 0);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WaitFor([&] {
    return BacklogCount("The host has stopped sending motion; the KELMA is parked.") == 1;
  }));
  ASSERT_TRUE(WaitFor([&] { return Samples().back().surge == 0.0F; }));
  const int64_t resumed = platform::MonotonicNowNs();
  ASSERT_EQ(WriteTelemetry(*context, &push), 0);
  ASSERT_TRUE(WaitFor([&] { return BacklogCount("Motion has resumed.") == 1; }));
  ASSERT_TRUE(WaitForSampleAfter(resumed + 50'000'000));
  for (const kelma_pose& pose : Samples()) {
    if (pose.timeNs >= resumed && pose.timeNs < resumed + 50'000'000) {
      // From rest: 50 ms of 0.5 rad/s and 2 m/s^2 are a few thousandths.
      EXPECT_LT(std::fabs(pose.yaw), 0.03F);
      EXPECT_LT(std::fabs(pose.surge), 0.005F);
    }
  }
}

TEST_F(CueingTest, PacketsAndTelemetryAt1kHzWithCueingToggledNeverBreakTheRateLimit) {
  OpenAndWaitReady();
  StartSampling();
  std::atomic<bool> done{false};
  // Parameters changed while moving, from a third thread: gains, filters, the workspace.
  std::thread tuner([&] {
    kelma_cueing a{};
    a.size = sizeof(a);
    GetCueing(*context, &a);
    kelma_cueing b = a;
    for (int i = 0; i < 3; ++i) {
      b.translationGain[i] = 2.0F;
      b.translationWn[i] = 5.0F;
      b.rotationWr[i] = 1.0F;
    }
    b.tiltGain = 1.5F;
    b.workspace[1] = 0.4F;
    b.workspace[3] = 0.05F;
    for (int i = 0; !done.load(); ++i) {
      SetCueing(*context, i % 2 == 0 ? &b : &a);
      std::this_thread::sleep_for(7ms);
    }
  });
  std::thread toggler([&] {
    const kelma_telemetry on = Telemetry(3.0F, -2.0F, 0.3F);
    while (!done.load()) {
      StopCueing(*context);
      std::this_thread::sleep_for(3ms);
      WriteTelemetry(*context, &on);
      std::this_thread::sleep_for(3ms);
    }
  });
  _kelma_data_packet effects = InitialPacket();
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    effects.heave = 0.1F * static_cast<float>(i % 3);
    kelma_telemetry t = Telemetry(3.0F, -2.0F, 0.3F);
    if (i % 2 == 0) {
      Write(*context, &effects);
    } else {
      WriteTelemetry(*context, &t);
    }
    if (i % 100 == 50) {
      t.accelX = std::nanf("");
      EXPECT_EQ(WriteTelemetry(*context, &t), -1);
    }
    std::this_thread::sleep_for(1ms);
  }
  done.store(true);
  toggler.join();
  tuner.join();
  const auto all = Samples();
  ASSERT_GT(all.size(), 50U);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const double dt = static_cast<double>(all[i].timeNs - all[i - 1].timeNs) * 1e-9;
    // Roll and pitch are the tilt here (no roll or pitch rate).
    ASSERT_LE(std::fabs(all[i].pitch - all[i - 1].pitch), kTiltRate * (dt + 0.0005) + 1e-6) << [&] {
      std::string s;
      for (std::size_t k = i >= 4 ? i - 4 : 0; k < std::min(all.size(), i + 3); ++k) {
        s += std::to_string(all[k].timeNs / 1000) + " " + std::to_string(all[k].pitch) + " " +
             std::to_string(all[k].roll) + "\n";
      }
      return s;
    }();
    ASSERT_LE(std::fabs(all[i].roll - all[i - 1].roll), kTiltRate * (dt + 0.0005) + 1e-6);
    ASSERT_TRUE(std::isfinite(all[i].surge));
  }
  EXPECT_EQ(BacklogCount("Overflow occurred in the data of the KELMA."), 0U);
}

TEST_F(CueingTest, AfterAReconnectionTheFiltersStartFromRest) {
  // After the replug the port list is the simulator's terminal of that moment.
  Environment env = SimulatorEnvironment({}, folder);
  env.listSerialPorts = [this] { return std::vector<std::string>{controller->PortName()}; };
  env.reconnectIntervalNs = 50'000'000;
  context = std::make_unique<ClientContext>(std::move(env));
  SetReconnect(*context, true);
  OpenAndWaitReady();
  StartSampling();
  const kelma_telemetry turn = Telemetry(0, 0, 0.5F);
  const auto writeFor = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_EQ(WriteTelemetry(*context, &turn), 0);
      std::this_thread::sleep_for(10ms);
    }
  };
  writeFor(400ms);
  // 0.5 rad/s: 0.5 t e^(-2.5 t), 0.074 rad at 0.4 s.
  ASSERT_GT(Samples().back().yaw, 0.06F);
  controller->HangUp();
  ASSERT_TRUE(WaitFor([&] { return BacklogCount("Reconnecting to the KELMA.") == 1; }));
  writeFor(100ms);
  const int64_t back = platform::MonotonicNowNs();
  controller->Replug();
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  const int64_t ready = platform::MonotonicNowNs();
  writeFor(200ms);
  const auto all = Samples();
  const auto first =
      std::find_if(all.begin(), all.end(), [&](const kelma_pose& p) { return p.timeNs >= back; });
  ASSERT_NE(first, all.end());
  // From rest: within 50 ms of the new loop's start at most 0.5 rad/s times 50 ms.
  EXPECT_LT(first->timeNs, ready + 50'000'000);
  EXPECT_LT(first->yaw, 0.03F);
}

TEST_F(CueingTest, RecordingsCarryTheTelemetryAndTheCueingPoseOfEachCycle) {
  OpenAndWaitReady();
  StartSampling();
  const std::string path = (std::filesystem::path(folder.folder()) / "cued.krec").string();
  ASSERT_EQ(context->recorder.Start(path), 0);
  const kelma_telemetry push = Telemetry(1.0F, 0, 0.25F);
  const int64_t written = platform::MonotonicNowNs();
  ASSERT_EQ(WriteTelemetry(*context, &push), 0);
  ASSERT_TRUE(WaitForSampleAfter(written + 300'000'000));
  ASSERT_EQ(context->recorder.Stop(), 0);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const recording::ReadResult read = recording::ReadRecording(bytes);
  ASSERT_EQ(read.status, recording::ReadStatus::Complete) << read.message;
  EXPECT_EQ(read.version, recording::kVersion);
  std::size_t cued = 0;
  float lastSurge = 0.0F;
  for (const recording::Record& record : read.records) {
    if ((record.flags & recording::kFlagCueing) == 0) {
      continue;
    }
    ++cued;
    EXPECT_EQ(record.telemetry[0], 1.0F);
    EXPECT_EQ(record.telemetry[5], 0.25F);
    EXPECT_GE(record.cueingPose[3], lastSurge);  // the surge onset rises for its first 1.6 s
    lastSurge = record.cueingPose[3];
  }
  EXPECT_GT(cued, 30U);
  EXPECT_GT(lastSurge, 0.001F);  // 0.15 times 0.011 m at 0.3 s
}

}  // namespace
}  // namespace KELMASDK
