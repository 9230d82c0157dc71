// Moves the seat from C++ with the class: one KELMASDK::KELMA object, an update callback that
// counts the cycles the update thread completes, and three seconds of roll at 100 packets a
// second. (For GCC and clang hosts: the class has their C++ ABI.)
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

#include "kelma.h"

namespace {

std::atomic<long> cycles{0};

// Runs on the update thread at the end of every serial cycle: keep it short.
void OnCycle() { cycles.fetch_add(1, std::memory_order_relaxed); }

bool WaitUntilReady(KELMASDK::KELMA& seat, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (seat.IsReady()) {  // the start-up is over and the cycles run
      return true;
    }
    if (!seat.IsRunning()) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

int main() {
  KELMASDK::KELMA seat;  // the destructor closes it
  seat.SetCallbackUpdateFunction(OnCycle);
  seat.Open();
  if (!WaitUntilReady(seat, std::chrono::seconds(20))) {
    std::cout << "no platform: state " << seat.GetState() << "\n" << KELMASDK::Debug::GetBackLog();
    return 1;
  }
  _kelma_data_packet packet{};
  packet.speedAxis123 = 0.5F;
  packet.accelAxis123 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    packet.roll = 0.3F * static_cast<float>(std::sin(i * 0.02 * 3.14159265));
    seat.Write(&packet);
    next += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(next);
  }
  seat.SetCallbackUpdateFunction(nullptr);
  std::cout << "kelma " << seat.GetVersion() << ", serial number " << seat.GetKELMASerialNumber()
            << ", " << cycles.load() << " cycles, state " << seat.GetState() << "\n";
  return cycles.load() > 0 ? 0 : 1;
}
