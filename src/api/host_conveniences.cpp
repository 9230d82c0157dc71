// What hosts used to write by hand: waiting for a seat to be ready, and the models' names.
#include <chrono>
#include <thread>

#include "kelma.h"
#include "protocol/controller_models.h"

namespace {

// Polls `ready` until it holds, `running` no longer does, or the time is up; 1, 0, as
// kelma_seat_wait_ready.
template <typename Ready, typename Running>
int WaitReady(int milliseconds, Ready ready, Running running) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (ready()) {
      return 1;
    }
    if (!running() || std::chrono::steady_clock::now() >= deadline) {
      // The start-up may have ended in the very moment the thread stopped looking.
      return ready() ? 1 : 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

KELMA_EXTERN_C int kelma_seat_wait_ready(kelma_seat* seat, int milliseconds) {
  if (seat == nullptr || milliseconds < 0) {
    return -1;
  }
  return WaitReady(
      milliseconds, [seat] { return kelma_seat_is_ready(seat); },
      [seat] { return kelma_seat_is_running(seat); });
}

KELMA_EXTERN_C int kelmaWaitReady(int milliseconds) {
  // kelmaGetState answers -1 only when there is no instance.
  if (milliseconds < 0 || kelmaGetState() == -1) {
    return -1;
  }
  return WaitReady(
      milliseconds, [] { return kelmaIsReady(); }, [] { return kelmaIsRunning(); });
}

KELMA_EXTERN_C const char* kelma_model_name(int lan, int model) {
  for (const KELMASDK::ControllerModel& row : KELMASDK::kControllerModels) {
    const int number = lan != 0 ? row.lanModel : row.deviceModel;
    if (number == model && number >= 0) {
      // The table's names are string literals: their ends are null characters.
      return row.name.data();
    }
  }
  return "unknown";
}
