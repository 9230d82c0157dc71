// Seat handles made, chosen, opened, written to, closed and destroyed again and again against
// the controller simulator: after the first cycles the heap stays as it was. A program of its
// own, since it counts the heap with its own operator new.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>

#include "controller_sim.h"
#include "heap_counter.h"
#include "kelma.h"
#include "test_support/private_folder.h"

namespace {

constexpr const char* kSerial = "KELMA-SN-000031";

class SeatHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start-up that fails would start a LAN discovery on every interface.
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "needs a network namespace of its own (run through sandbox-run.sh --net)";
    }
    const std::filesystem::path tmp = folder.folder();
    std::filesystem::create_directory(tmp / "Travenor");
    std::filesystem::permissions(tmp / "Travenor", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::ofstream(tmp / "Travenor" / (std::string("kelma_comport_") + kSerial + ".txt"),
                  std::ios::binary)
        << controller.SlavePath().substr(std::strlen("/dev/"));
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("KELMA_RECORD");
  }

  static KELMASDK::sim::ControllerOptions Options() {
    KELMASDK::sim::ControllerOptions options;
    options.serialNumber = kSerial;
    return options;
  }

  KELMASDK::test_support::PrivateFolder folder;
  KELMASDK::sim::ControllerSim controller{Options()};
};

// One handle's whole life: made, chosen, opened through its start-up, written to, closed and
// destroyed; false when a step failed.
bool Cycle(const _kelma_data_packet& packet) {
  kelma_seat* seat = kelma_seat_create();
  const auto startedUp = [seat] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      if (*kelma_seat_get_serial_number(seat) != '\0') {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  };
  const bool ok = seat != nullptr && kelma_seat_select_serial(seat, kSerial) == 0 &&
                  kelma_seat_open(seat) == 0 && startedUp() &&
                  kelma_seat_write(seat, &packet) == 0 && kelma_seat_close(seat) == 0;
  kelma_seat_destroy(seat);
  return ok;
}

TEST_F(SeatHeap, HandleCyclesKeepTheHeapAsItWas) {
  _kelma_data_packet packet{};
  packet.speedAxis123 = packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  constexpr int kWarmUp = 50;
  constexpr int kCycles = 5000;
  for (int i = 0; i < kWarmUp; ++i) {
    ASSERT_TRUE(Cycle(packet)) << i;
    controller.ClearCommands();
  }
  const long blocksBefore = test_support::LiveHeap().blocks;
  const long bytesBefore = test_support::LiveHeap().bytes;
  const long mallocBefore = static_cast<long>(mallinfo2().uordblks);
  long most = 0;
  for (int i = 1; i <= kCycles; ++i) {
    ASSERT_TRUE(Cycle(packet)) << i;
    controller.ClearCommands();
    most = std::max(most, test_support::LiveHeap().bytes - bytesBefore);
    if (i % 250 == 0) {
      std::printf("after %d cycles: %+ld blocks, %+ld bytes; malloc in use %+ld\n", i,
                  test_support::LiveHeap().blocks - blocksBefore,
                  test_support::LiveHeap().bytes - bytesBefore,
                  static_cast<long>(mallinfo2().uordblks) - mallocBefore);
    }
  }
  EXPECT_LE(test_support::LiveHeap().blocks - blocksBefore, 0);
  EXPECT_LE(test_support::LiveHeap().bytes - bytesBefore, 0);
  EXPECT_LE(static_cast<long>(mallinfo2().uordblks) - mallocBefore, 0);
  std::printf("heap over %d cycles: %+ld blocks, %+ld bytes; at most %+ld bytes\n", kCycles,
              test_support::LiveHeap().blocks - blocksBefore,
              test_support::LiveHeap().bytes - bytesBefore, most);
}

}  // namespace
