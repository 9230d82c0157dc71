// The update thread with neither a serial controller nor a LAN unit. LAN discovery binds the
// protocol's fixed UDP port and pings no interface.
#include <gtest/gtest.h>

#include "engine/client_operations.h"
#include "engine/status_queries.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/simulator_environment.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

TEST(UpdateThreadFallback, NoControllerAndNoLanUnitEndsTheThread) {
  Debug::ClearBackLog();
  PrivateFolder folder;
  auto context = std::make_unique<ClientContext>(SimulatorEnvironment({}, folder));
  ASSERT_EQ(Open(*context), 0);
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> lines = BacklogLines();
    return std::find(lines.begin(), lines.end(), "KELMA thread has ended.") != lines.end();
  }));
  EXPECT_EQ(QueryState(*context), NoDevice);
  EXPECT_FALSE(QueryRunning(*context));
  EXPECT_TRUE(
      InOrder(BacklogLines(), {"KELMA thread has been started.", "Failed to connect to KELMA.",
                               "There is no KELMA available.", "LAN mode has been started.",
                               "LAN mode has been stopped.", "KELMA thread has ended."}));
  EXPECT_EQ(Close(*context), 0);
}

}  // namespace
}  // namespace KELMASDK
