// An object opened and closed again and again against the controller simulator: it holds at most
// the connection of its current run, so the heap stays as it was, and each Close releases the
// serial port at once.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "heap_counter.h"
#include "kelma.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using sim::ControllerSim;
using namespace test_support;

class ReopenTest : public ::testing::Test {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override { Debug::ClearBackLog(); }

  // The run's connection is published and has come through its start-up.
  static bool Started(const ClientContext& context) {
    const DeviceConnection* connection = context.links.serial.connection.Current();
    return connection != nullptr && connection->state.load() == Running;
  }

  std::unique_ptr<ClientContext> MakeContext() const {
    return std::make_unique<ClientContext>(SimulatorEnvironment({controller.PortName()}, folder));
  }

  PrivateFolder folder;
  ControllerSim controller;
};

TEST_F(ReopenTest, ThreeHundredReopensKeepTheHeapAsItWas) {
  const std::unique_ptr<ClientContext> context = MakeContext();
  // Each run publishes its connection, whether or not Close ended its start-up early.
  const auto reopen = [&] {
    ASSERT_EQ(Open(*context), 0);
    ASSERT_EQ(Close(*context), 0);
    controller.ClearCommands();
    Debug::ClearBackLog();
  };
  for (int i = 0; i < 20; ++i) {
    ASSERT_NO_FATAL_FAILURE(reopen());
  }
  const uint32_t publishedBefore = context->links.serial.connectionsPublished.load();
  const ::test_support::HeapUse before = ::test_support::LiveHeap();
  const long blocksBefore = before.blocks;
  const long bytesBefore = before.bytes;
  for (int i = 0; i < 300; ++i) {
    ASSERT_NO_FATAL_FAILURE(reopen());
  }
  const ::test_support::HeapUse after = ::test_support::LiveHeap();
  const long blocksAfter = after.blocks;
  const long bytesAfter = after.bytes;
  EXPECT_EQ(context->links.serial.connectionsPublished.load(), publishedBefore + 300);
  // A kept connection of each run would add 300 blocks and some 90 KiB.
  EXPECT_LE(blocksAfter - blocksBefore, 8) << bytesAfter - bytesBefore << " bytes more";
  EXPECT_LE(bytesAfter - bytesBefore, 4096) << blocksAfter - blocksBefore << " blocks more";
  std::printf("heap over 300 reopens: %+ld blocks, %+ld bytes (from %ld blocks, %ld bytes)\n",
              blocksAfter - blocksBefore, bytesAfter - bytesBefore, blocksBefore, bytesBefore);
}

TEST_F(ReopenTest, ASecondObjectOpensThePortRightAfterTheFirstCloses) {
  const std::unique_ptr<ClientContext> first = MakeContext();
  ASSERT_EQ(Open(*first), 0);
  ASSERT_TRUE(WaitFor([&] { return Started(*first); }));
  ASSERT_EQ(Close(*first), 0);
  // The first object still exists; its port is free all the same.
  const std::unique_ptr<ClientContext> second = MakeContext();
  ASSERT_EQ(Open(*second), 0);
  ASSERT_TRUE(WaitFor([&] { return second->links.serial.connection.Current() != nullptr; }));
  EXPECT_TRUE(Started(*second)) << "state "
                                << second->links.serial.connection.Current()->state.load();
  EXPECT_EQ(Close(*second), 0);
  // And the first takes it back.
  const DeviceConnection* earlier = first->links.serial.connection.Current();
  ASSERT_EQ(Open(*first), 0);
  ASSERT_TRUE(WaitFor([&] { return first->links.serial.connection.Current() != earlier; }));
  EXPECT_TRUE(Started(*first));
  EXPECT_EQ(Close(*first), 0);
}

}  // namespace
}  // namespace KELMASDK
