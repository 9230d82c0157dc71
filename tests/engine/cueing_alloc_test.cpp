// The host's cueing calls allocate nothing: a program of its own, which counts the heap blocks
// each thread takes with its own operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

#include "controller_sim.h"
#include "engine/channel_client.h"
#include "engine/channel_operations.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "engine/safety_settings.h"
#include "heap_counter.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

TEST(CueingAllocations, WriteTelemetryGetPoseWriteAndStopAllocateNothing) {
  PrivateFolder folder;
  sim::ControllerSim controller;
  auto context =
      std::make_unique<ClientContext>(SimulatorEnvironment({controller.PortName()}, folder));
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  kelma_telemetry telemetry{sizeof(kelma_telemetry), 0, 1.0F, -0.5F, 0.2F, 0.1F, 0, 0.3F, 0, 0};
  kelma_telemetry bad = telemetry;
  bad.accelZ = 1e30F;
  kelma_pose pose{};
  pose.size = sizeof(pose);
  _kelma_data_packet packet = InitialPacket();
  const uint64_t before = ::test_support::CountedAllocations();
  {
    const ::test_support::CountAllocations counting;
    for (int i = 0; i < 2000; ++i) {
      telemetry.accelX = static_cast<float>(i % 7);
      ASSERT_EQ(WriteTelemetry(*context, &telemetry), 0);
      ASSERT_EQ(WriteTelemetry(*context, &bad), -1);
      ASSERT_EQ(GetPose(*context, &pose), 0);
      packet.heave = 0.001F * static_cast<float>(i % 100);
      ASSERT_EQ(Write(*context, &packet), 0);
      if (i % 500 == 499) {
        StopCueing(*context);
      }
    }
  }
  EXPECT_EQ(::test_support::CountedAllocations() - before, 0u);
  Close(*context);
}

// With the local channel on and a client reading it on another thread, the host's Write still
// allocates nothing: the channel reads the report ring on a thread of its own.
TEST(ChannelAllocations, WriteAllocatesNothingWhileTheChannelPublishes) {
  PrivateFolder folder;
  const std::filesystem::path runtime = std::filesystem::path(folder.path()) / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  sim::ControllerSim controller;
  auto context =
      std::make_unique<ClientContext>(SimulatorEnvironment({controller.PortName()}, folder));
  ASSERT_EQ(SetLocalChannel(*context, "alloc"), 0);
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] { return IsReady(*context); }));
  std::atomic<bool> run{true};
  std::atomic<long> read{0};
  std::thread client([&] {
    std::string why;
    auto channel = ChannelClient::Connect("alloc", why);
    kelma_cycle_report reports[64];
    while (channel && run) {
      read += channel->ReadCycles(reports, 64);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  _kelma_data_packet packet = InitialPacket();
  const uint64_t before = ::test_support::CountedAllocations();
  {
    const ::test_support::CountAllocations counting;
    for (int i = 0; i < 2000 || read.load() < 100; ++i) {
      packet.heave = 0.001F * static_cast<float>(i % 100);
      ASSERT_EQ(Write(*context, &packet), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }
  EXPECT_EQ(::test_support::CountedAllocations() - before, 0u);
  run = false;
  client.join();
  EXPECT_GE(read.load(), 100);
  Close(*context);
  SetLocalChannel(*context, nullptr);
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace KELMASDK
