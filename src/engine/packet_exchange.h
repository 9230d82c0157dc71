// The hand-over of motion packets from host threads to the update thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "kelma.h"

namespace KELMASDK {

// The initial packet: actuators in the middle, full speed, half acceleration, neutral pose.
_kelma_data_packet InitialPacket() noexcept;

// Host threads hand packets over without ever waiting for an update cycle: a packet is copied
// into `slot` under the spin flag `slotLock`, and the update thread is woken through `wakeUp`.
//
// `wakeUp` is an event counter rather than a condition variable. A condition variable would
// lose a notification sent between the update thread's test of `newData` and its wait, unless
// the notifier took `updateMutex`, which the update thread holds for a whole cycle. Instead the
// update thread reads the counter, tests the flags, and waits only while the counter still
// holds the value it read; a Write in between changes the counter, so the wait returns at once.
struct PacketExchange {
  std::atomic<uint32_t> slotLock{0};
  _kelma_data_packet slot;
  std::thread updateThread;
  // Set by the update thread itself as it starts, so that calls made from the update callback
  // can tell that they run on it.
  std::atomic<std::thread::id> updateThreadId{};
  // Held by the update thread across each whole cycle; guards the update callback.
  std::mutex updateMutex;
  std::atomic<uint32_t> wakeUp{0};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> newData{true};

  PacketExchange() noexcept;

  // Copies a packet into or out of the slot under the spin flag.
  void StoreSlot(const _kelma_data_packet& packet) noexcept;
  void LoadSlot(_kelma_data_packet& packet) noexcept;

  // Wakes the update thread if it waits; never blocks.
  void Wake() noexcept;

  // Update thread only, with `lock` holding `updateMutex`: returns, still holding it, once a
  // stop is requested or new data waits. The mutex is released while waiting.
  void WaitForWork(std::unique_lock<std::mutex>& lock) noexcept;

 private:
  void AcquireSlot() noexcept;
  void ReleaseSlot() noexcept;
};

}  // namespace KELMASDK
