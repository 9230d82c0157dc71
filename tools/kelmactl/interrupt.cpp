// Ctrl-C, SIGTERM and SIGHUP: a flag instead of the program's end, and the software stop of the
// seat handed over (console.h).
#include <atomic>
#include <csignal>
#include <thread>

#include "console.h"
#include "kelma.h"

namespace kelmactl {
namespace {

volatile std::sig_atomic_t interrupted = 0;
// The seat Ctrl-C stops, and how many handlers are using it now (lock-free atomics: the handler
// may run on any thread of the process).
std::atomic<kelma_seat*> stopSeat{nullptr};
std::atomic<int> handlersUnderWay{0};
static_assert(std::atomic<kelma_seat*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  interrupted = 1;
  handlersUnderWay.fetch_add(1);
  if (kelma_seat* seat = stopSeat.load()) {
    kelma_seat_stop(seat);  // a flag and a wake: async-signal-safe (docs/safety.md)
  }
  handlersUnderWay.fetch_sub(1);
}

}  // namespace

void CatchInterrupt() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
  // The terminal that runs the command was closed: end as for Ctrl-C, restoring what it changed.
  std::signal(SIGHUP, OnInterrupt);
#endif
}

bool Interrupted() { return interrupted != 0; }

void StopOnInterrupt(kelma_seat* seat) {
  stopSeat.store(seat);
  if (seat == nullptr) {
    // A handler that took the seat before the store has finished with it once none is under way.
    while (handlersUnderWay.load() != 0) {
      std::this_thread::yield();
    }
  } else if (Interrupted()) {
    kelma_seat_stop(seat);  // Ctrl-C came before the seat was handed over
  }
}

}  // namespace kelmactl
