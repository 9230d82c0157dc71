// Host threads that call every flat function while another thread opens and closes the
// library-wide instance against the controller simulator: no call crashes or reads freed memory
// (ASan, TSan), each either acts on the instance or returns its no-instance value, and the
// getters and Write never wait for a cycle. KELMA_FLAT_STRESS_CYCLES sets the number of
// open/close cycles (100 by default).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "kelma.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace test_support;

// The system's own discovery finds the simulator through the remembered-port file of a private
// temporary folder.
void RememberThePort(const PrivateFolder& folder, const sim::ControllerSim& controller) {
  const std::filesystem::path tmp = folder.folder();
  std::filesystem::create_directory(tmp / "Travenor");
  std::filesystem::permissions(tmp / "Travenor", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  std::ofstream(tmp / "Travenor" / "kelma_default_comport.txt", std::ios::binary)
      << controller.SlavePath().substr(std::strlen("/dev/"));
  setenv("TMPDIR", tmp.c_str(), 1);
}

int Cycles() {
  const char* text = std::getenv("KELMA_FLAT_STRESS_CYCLES");
  const int cycles = text == nullptr ? 0 : std::atoi(text);
  return cycles > 0 ? cycles : 100;
}

TEST(FlatConcurrency, EveryFunctionWhileAnotherThreadOpensAndCloses) {
  // A controller that is not found would start a LAN discovery on every interface.
  if (std::getenv("KELMA_NETNS") == nullptr) {
    GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
  }
  PrivateFolder folder;
  sim::ControllerSim controller;
  RememberThePort(folder, controller);

  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::atomic<uint64_t> calls{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 16; ++t) {
    hosts.emplace_back([&, t] {
      _kelma_data_packet packet{};
      packet.speedAxis123 = packet.accelAxis123 = 0.5F;
      packet.rotationMR = packet.gravityMR = 1.0F;
      for (uint64_t i = 0; !stop.load(); ++i) {
        packet.pitch = static_cast<float>(i % 100) / 100.0F;
        const int written = kelmaWrite(&packet);
        const int state = kelmaGetState();
        const int ext4 = kelmaGetStatusEXT4();
        const char* version = kelmaGetVersion();
        const bool running = kelmaIsRunning();
        kelmaSetOriginMode(t % 2 == 0);
        kelmaSetAxisProcessingMode(t % 3 != 0);
        const bool origin = kelmaGetOriginMode();
        const bool axis = kelmaGetAxisProcessingMode();
        const int stopped = kelmaStopRecording();
        const char* backlog = kelmaGetBackLog();
        const unsigned backlogSize = kelmaGetBackLogSize();
        // Read to its end while the other threads take their own copies.
        const std::size_t backlogLength = backlog == nullptr ? 0 : std::strlen(backlog);
        // Values an instance or the no-instance column gives.
        const bool versionKnown =
            std::strcmp(version, "") == 0 || std::strcmp(version, "1.4.0") == 0;
        if ((written != 0 && written != -1) || state < -1 || state > 9 || !versionKnown ||
            (stopped != 0 && stopped != -1) || backlog == nullptr) {
          unexpected.fetch_add(1);
        }
        static_cast<void>(backlogLength + backlogSize);
        static_cast<void>(ext4);
        static_cast<void>(running);
        static_cast<void>(origin);
        static_cast<void>(axis);
        calls.fetch_add(1);
      }
    });
  }

  const int cycles = Cycles();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    ASSERT_EQ(kelmaOpen(), 0) << "cycle " << cycle;
    EXPECT_EQ(kelmaOpen(), -1);
    EXPECT_EQ(kelmaClose(), 0) << "cycle " << cycle;
    EXPECT_EQ(kelmaClose(), -1);
  }
  stop.store(true);
  for (std::thread& thread : hosts) {
    thread.join();
  }
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_GT(calls.load(), static_cast<uint64_t>(cycles));
  EXPECT_EQ(kelmaGetState(), -1);
  unsetenv("TMPDIR");
}

// The update callback calls kelmaOpen and kelmaClose while a host thread closes: neither waits
// for the close that waits for the callback's own thread, and both answer -1.
std::atomic<int> callbackOpen{0};
std::atomic<int> callbackClose{0};
std::atomic<bool> callbackRan{false};

void OpenAndCloseFromTheCallback() {
  callbackOpen.store(kelmaOpen());
  callbackClose.store(kelmaClose());
  callbackRan.store(true);
}

TEST(FlatConcurrency, OpenAndCloseFromTheUpdateCallbackDuringAClose) {
  if (std::getenv("KELMA_NETNS") == nullptr) {
    GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
  }
  PrivateFolder folder;
  sim::ControllerSim controller;
  RememberThePort(folder, controller);
  ASSERT_EQ(kelmaOpen(), 0);
  ASSERT_TRUE(controller.WaitForCommand("p80808080;"));
  ASSERT_EQ(kelmaSetCallbackUpdateFunction(&OpenAndCloseFromTheCallback), 0);
  _kelma_data_packet packet{};
  packet.rotationMR = packet.gravityMR = 1.0F;
  // The callback runs in the cycles of these packets, one of them while the close is waiting.
  std::thread writer([&] {
    while (kelmaWrite(&packet) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_TRUE(WaitFor([] { return callbackRan.load(); }));
  EXPECT_EQ(kelmaClose(), 0);
  writer.join();
  EXPECT_EQ(callbackOpen.load(), -1);
  EXPECT_EQ(callbackClose.load(), -1);
  EXPECT_EQ(kelmaGetState(), -1);
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace KELMASDK
