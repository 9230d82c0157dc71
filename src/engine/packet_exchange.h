// The hand-over of motion packets from host threads to the update thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kelma.h"
#include "platform/spin_flag.h"
#include "platform/stop_signal.h"
#include "platform/wake.h"

namespace KELMASDK {

// The initial packet: actuators in the middle, full speed, half acceleration, neutral pose.
_kelma_data_packet InitialPacket() noexcept;

// What TakeLatest found.
enum class TakeResult {
  Packet,          // new data: `packet` holds the latest packet and `newData` is cleared
  Stop,            // a stop is requested; it wins over a pending packet
  DeadlinePassed,  // the deadline came first; `packet` is untouched
};

// Host threads hand packets over without ever waiting for an update cycle: a packet is copied
// into `slot` under the spin flag `slotLock`, and the update thread is woken through `wakeUp`.
//
// `wakeUp` is an event counter rather than a condition variable. A condition variable would
// lose a notification sent between the update thread's test of `newData` and its wait, unless
// the notifier took `updateMutex`, which the update thread holds for a whole cycle. Instead the
// update thread reads the counter, tests the flags, and waits only while the counter still
// holds the value it read; a Write in between changes the counter, so the wait returns at once.
// A Write while the update thread is busy (in a cycle or its pause) makes no system call.
struct PacketExchange {
  platform::SpinFlag slotLock;
  _kelma_data_packet slot;
  std::thread updateThread;
  // Set by the update thread itself as it starts, so that calls made from the update callback
  // can tell that they run on it.
  std::atomic<std::thread::id> updateThreadId{};
  // Held by the update thread across each whole cycle; guards the update callback.
  std::mutex updateMutex;
  platform::WakeWord wakeUp;
  std::atomic<bool> stopRequested{false};
  // Raised by Close after it sets `stopRequested`, cleared by Open: the link's reads watch it, so
  // that a read waiting on the port sees the stop at once.
  platform::StopSignal stopSignal;
  std::atomic<bool> newData{true};

  PacketExchange() noexcept;

  // Copies a packet into or out of the slot under the spin flag.
  void StoreSlot(const _kelma_data_packet& packet) noexcept;
  void LoadSlot(_kelma_data_packet& packet) noexcept;

  // Wakes the update thread if it waits; never blocks. Whoever sets `newData` or
  // `stopRequested` calls it afterwards.
  void Wake() noexcept;

  // The consumer side, for the update thread only (and tests and benchmarks standing in for
  // it), with `lock` holding `updateMutex`. The mutex is released while waiting and held again
  // on return. Deadlines are readings of platform::MonotonicNowNs; platform::kNoDeadlineNs
  // waits without a time limit and then costs no wake-up at all while nothing arrives.

  // Returns true once a stop is requested or new data waits, false once the deadline has passed
  // with neither (never before it). A deadline already past returns at once.
  bool WaitForWorkUntil(std::unique_lock<std::mutex>& lock, int64_t deadlineNs) noexcept;

  // The update thread's one consumer loop step: waits as WaitForWorkUntil does, then tests for a
  // stop, clears `newData` and loads the slot into `packet`. A loop that acts when nothing
  // arrives (a host watchdog) passes the time it wants to act at, runs its own cycle on
  // DeadlinePassed and then passes a later deadline: a deadline that stays in the past would
  // make the loop spin. To make a waiting update thread take a changed deadline into account
  // at once, a host thread sets `newData` and calls Wake(), as SetOriginMode does: the thread
  // then runs a cycle with the latest packet.
  TakeResult TakeLatest(std::unique_lock<std::mutex>& lock, _kelma_data_packet& packet,
                        int64_t deadlineNs = platform::kNoDeadlineNs) noexcept;

 private:
  bool WorkWaits() const noexcept { return stopRequested.load() || newData.load(); }
};

}  // namespace KELMASDK
