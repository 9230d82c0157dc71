// The flat functions on the library-wide instance, end to end: the system's own discovery finds
// the simulated controller through the remembered-port file of a private temporary folder.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

// Before any open: the no-instance column.
TEST(FlatApi, WithoutAnInstance) {
  EXPECT_EQ(kelmaGetState(), -1);
  EXPECT_TRUE(kelmaIsRunning());
  EXPECT_STREQ(kelmaGetVersion(), "");
  EXPECT_FALSE(kelmaGetAxisProcessingMode());
  EXPECT_FALSE(kelmaGetOriginMode());
  EXPECT_EQ(kelmaGetStatusEXT4(), 0);
  _kelma_data_packet packet{};
  EXPECT_EQ(kelmaWrite(&packet), -1);
  EXPECT_EQ(kelmaClose(), -1);
  kelmaSetOriginMode(true);  // nothing to set: no crash
  kelmaSetAxisProcessingMode(false);
  EXPECT_STREQ(kelmaGetSerialNumber(), "");
  EXPECT_EQ(kelmaSetCallbackUpdateFunction(nullptr), -1);
  EXPECT_EQ(kelmaSetHostTimeout(100), -1);
  EXPECT_EQ(kelmaSetHostTimeout(0), -1);
  EXPECT_EQ(kelmaGetHostTimeout(), 0);
  EXPECT_FALSE(kelmaIsParked());
  kelmaSetReconnect(true);
  EXPECT_FALSE(kelmaGetReconnect());
  EXPECT_FALSE(kelmaIsReady());
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  EXPECT_EQ(kelmaWriteTelemetry(&telemetry), -1);
  kelma_pose pose{};
  pose.size = sizeof(pose);
  EXPECT_EQ(kelmaGetPose(&pose), -1);
  kelma_cueing cueing{};
  cueing.size = sizeof(cueing);
  EXPECT_EQ(kelmaGetCueing(&cueing), -1);
  EXPECT_EQ(kelmaSetCueing(&cueing), -1);
  EXPECT_EQ(kelmaStopCueing(), -1);
  EXPECT_EQ(kelmaGetCueingClamps(), 0U);
  kelma_safety safety{};
  safety.size = sizeof(safety);
  EXPECT_EQ(kelma_safety_defaults(6, &safety), 0);  // needs no instance
  EXPECT_EQ(kelmaSetSafety(&safety), -1);
  EXPECT_EQ(kelmaGetSafety(&safety), -1);
  uint64_t counts[KELMA_SAFETY_CUT_COUNTS] = {};
  EXPECT_EQ(kelmaGetSafetyCuts(counts, KELMA_SAFETY_CUT_COUNTS), -1);
  EXPECT_EQ(kelmaStop(), -1);
  EXPECT_EQ(kelmaResume(), -1);
  EXPECT_EQ(kelmaGetStopState(), KELMA_STOP_NONE);
  Debug::Log("x");
  EXPECT_NE(std::string(kelmaGetBackLog()).find("x\n"), std::string::npos);
}

class FlatApiOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the system's own environment a missing controller would start a LAN discovery that
    // broadcasts on every interface: only inside a namespace of this test's own.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    const std::filesystem::path tmp = folder.folder();
    std::filesystem::create_directory(tmp / "Travenor");
    std::filesystem::permissions(tmp / "Travenor", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::ofstream(tmp / "Travenor" / "kelma_default_comport.txt", std::ios::binary)
        << controller.SlavePath().substr(std::strlen("/dev/"));
    setenv("TMPDIR", tmp.c_str(), 1);
    Debug::ClearBackLog();
  }
  void TearDown() override { kelmaClose(); }

  PrivateFolder folder;
  sim::ControllerSim controller;
};

TEST_F(FlatApiOpen, OpenRunsTheInstanceAndCloseDestroysIt) {
  ASSERT_EQ(kelmaOpen(), 0);
  // While the start-up runs, or once it is done.
  EXPECT_EQ(kelmaGetState(), 7);
  EXPECT_TRUE(kelmaIsRunning());
  EXPECT_TRUE(kelmaGetAxisProcessingMode());
  EXPECT_FALSE(kelmaGetOriginMode());
  EXPECT_STREQ(kelmaGetVersion(), "1.4.0");
  EXPECT_EQ(kelmaOpen(), -1);  // the first instance keeps running
  ASSERT_TRUE(controller.WaitForCommand("p80808080;"));

  _kelma_data_packet packet{};
  packet.speedAxis123 = 0.5F;
  packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  packet.pitch = 1.0F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(controller.WaitForCommand("p03FCFC80;"));
  EXPECT_TRUE(controller.WaitForCommand("a8080FFFF;"));

  kelmaSetAxisProcessingMode(false);
  kelmaSetOriginMode(true);
  EXPECT_FALSE(kelmaGetAxisProcessingMode());
  EXPECT_TRUE(kelmaGetOriginMode());
  ASSERT_TRUE(controller.WaitForCommand("pFF000080;"));
  EXPECT_EQ(kelmaClose(), 0);
  EXPECT_EQ(kelmaGetState(), -1);
  EXPECT_TRUE(
      InOrder(BacklogLines(), {"KELMA thread has been started.", "The KELMA is now ready to go.",
                               "KELMA thread has ended."}));

  // A new instance starts from the construction values.
  ASSERT_EQ(kelmaOpen(), 0);
  EXPECT_TRUE(kelmaGetAxisProcessingMode());
  EXPECT_FALSE(kelmaGetOriginMode());
  EXPECT_EQ(kelmaClose(), 0);
}

TEST_F(FlatApiOpen, TheClassReadsTheSerialNumberAndASignedExtendedStatus) {
  controller.SetStatus(15, "-001");
  KELMA kelma;
  EXPECT_STREQ(kelma.GetKELMASerialNumber(), "");
  EXPECT_EQ(kelma.GetState(), -1);
  ASSERT_EQ(kelma.Open(), 0);
  ASSERT_TRUE(controller.WaitForCommand("p80808080;"));
  ASSERT_TRUE(WaitFor([&] { return kelma.GetStatusEXT4() == -1; }));
  EXPECT_STREQ(kelma.GetKELMASerialNumber(), "KELMA-SN-000001");
  EXPECT_EQ(kelma.Open(), -1);
  EXPECT_EQ(kelma.Close(), 0);
}

volatile std::sig_atomic_t stopResult = 1;
extern "C" void StopOnSignal(int) { stopResult = kelmaStop(); }

// The software stop from a signal handler, as a host's Ctrl-C handler calls it: the seat ramps
// to its origin and holds, and the flat functions read the stop back.
TEST_F(FlatApiOpen, AStopFromASignalHandlerHoldsTheSeatAtItsOrigin) {
  ASSERT_EQ(kelmaOpen(), 0);
  ASSERT_TRUE(WaitFor([] { return kelmaIsReady(); }));
  kelma_safety safety{};
  safety.size = sizeof(safety);
  ASSERT_EQ(kelma_safety_defaults(4, &safety), 0);
  ASSERT_EQ(kelmaSetSafety(&safety), 0);
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  packet.pitch = 0.5F;
  ASSERT_EQ(kelmaWrite(&packet), 0);
  ASSERT_TRUE(controller.WaitForCommand("p40BFBF80;"));
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  std::thread([] { pthread_kill(pthread_self(), SIGUSR1); }).join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(stopResult, 0);
  ASSERT_TRUE(WaitFor([] { return kelmaGetStopState() == KELMA_STOP_HELD; }));
  EXPECT_TRUE(controller.WaitForCommand("pFF000080;", 0ms));
  EXPECT_EQ(kelmaResume(), 0);
  ASSERT_TRUE(controller.WaitForCommand("p40BFBF80;"));
  EXPECT_EQ(kelmaClose(), 0);
}

class CueingApiOpen : public FlatApiOpen {};

// Telemetry through the flat functions and the class alike moves the pose sent; the parameters
// set are the ones read back.
TEST_F(CueingApiOpen, TelemetryMovesThePoseSentThroughTheFlatFunctionsAndTheClass) {
  ASSERT_EQ(kelmaOpen(), 0);
  ASSERT_TRUE(WaitFor([] { return kelmaIsReady(); }));
  kelma_cueing parameters{};
  parameters.size = sizeof(parameters);
  ASSERT_EQ(kelmaGetCueing(&parameters), 0);
  parameters.rotationWr[2] = 1.0F;
  ASSERT_EQ(kelmaSetCueing(&parameters), 0);
  kelma_telemetry telemetry{};
  telemetry.size = sizeof(telemetry);
  telemetry.rateYaw = 0.2F;
  kelma_pose pose{};
  pose.size = sizeof(pose);
  ASSERT_TRUE(WaitFor([&] {
    kelmaWriteTelemetry(&telemetry);
    // 0.2 rad/s with wr = 1: 0.2 t e^(-t), at most 0.074 rad at 1 s.
    return kelmaGetPose(&pose) == 0 && pose.yaw > 0.05F;
  }));
  EXPECT_GT(pose.timeNs, 0);
  EXPECT_EQ(kelmaStopCueing(), 0);
  EXPECT_EQ(kelmaClose(), 0);

  KELMA seat;
  kelma_cueing back{};
  back.size = sizeof(back);
  ASSERT_EQ(seat.GetCueing(&back), 0);
  EXPECT_FLOAT_EQ(back.rotationWr[2], 2.5F);  // a new object has the defaults
  ASSERT_EQ(seat.Open(), 0);
  ASSERT_TRUE(WaitFor([&] { return seat.IsReady(); }));
  kelma_pose seatPose{};
  seatPose.size = sizeof(seatPose);
  ASSERT_TRUE(WaitFor([&] {
    seat.WriteTelemetry(&telemetry);
    // 0.2 rad/s through the defaults: 0.2 t e^(-2.5 t), at most 0.029 rad at 0.4 s.
    return seat.GetPose(&seatPose) == 0 && seatPose.yaw > 0.02F;
  }));
  EXPECT_EQ(seat.GetCueingClamps(), 0U);
  EXPECT_EQ(seat.Close(), 0);
}

}  // namespace
}  // namespace KELMASDK
