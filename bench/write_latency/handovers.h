// The three ways of handing a packet over that the bench puts side by side, each with the
// consumer it needs. A consumer runs the update thread's real loop: it takes a packet, holds the
// update mutex through a slow cycle (a command and its reply on the wire), then pauses without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "engine/cueing.h"
#include "kelma.h"
#include "platform/wake.h"

namespace kelma_bench {

struct LoopTiming {
  int64_t cycleNs;  // the update mutex held, as a cycle waiting for its reply does
  int64_t pauseNs;  // the pause after each cycle, without the mutex
};

// The library's Write on a context that is never opened; the consumer takes packets through the
// real PacketExchange::TakeLatest, on a thread that asks for tight timers as the update thread
// does.
class LibraryWrite {
 public:
  // With `cueingRuns`, the consumer runs as the update thread does while the cueing filters
  // move: a cycle after each pause, packet or not, taking the telemetry as the cueing stage does.
  explicit LibraryWrite(LoopTiming timing, bool cueingRuns = false);
  ~LibraryWrite();
  LibraryWrite(const LibraryWrite&) = delete;
  LibraryWrite& operator=(const LibraryWrite&) = delete;

  void Write(const _kelma_data_packet& packet) noexcept { KELMASDK::Write(context_, &packet); }
  // The same hand-over for telemetry: the time-stamped sample goes into the cueing ring, which
  // the consumer drains as the cueing stage does.
  void WriteTelemetry(const kelma_telemetry& telemetry) noexcept {
    KELMASDK::WriteTelemetry(context_, &telemetry);
  }
  // Write calls so far that found the consumer waiting and made the wake system call.
  uint64_t SystemWakes() const noexcept { return context_.exchange->wakeUp.SystemWakes(); }
  // Cycles the consumer ran.
  uint64_t Taken() const noexcept { return taken_.load(); }

 private:
  KELMASDK::ClientContext context_{KELMASDK::Environment{}};
  std::atomic<uint64_t> taken_{0};
  std::thread consumer_;
};

// WriteTelemetry in the same loop while cueing runs, with telemetry whose values change on every
// call as a vehicle's do.
class LibraryWriteTelemetry {
 public:
  explicit LibraryWriteTelemetry(LoopTiming timing) : library_(timing, true) {}

  // The telemetry is made on the writer's own stack, as the packet of a Write is: one object
  // shared by the writers would move between their cores on every call.
  void Write(const _kelma_data_packet& packet) noexcept {
    kelma_telemetry telemetry{};
    telemetry.size = sizeof(kelma_telemetry);
    telemetry.accelX = packet.axis1;
    library_.WriteTelemetry(telemetry);
  }
  uint64_t SystemWakes() const noexcept { return library_.SystemWakes(); }
  uint64_t Taken() const noexcept { return library_.Taken(); }

 private:
  LibraryWrite library_;
};

// Write as it was on Windows before the wake word counted its waiters: the same Write, then a
// wake system call whether or not anybody waits (on a word that nobody waits on, which costs what
// the former call cost when nobody waited; when the consumer waits, Write has woken it already).
class WriteWakingAlways {
 public:
  explicit WriteWakingAlways(LoopTiming timing) : library_(timing) {}

  void Write(const _kelma_data_packet& packet) noexcept {
    library_.Write(packet);
    KELMASDK::platform::WakeWordWaiters(unwatched_);
  }
  uint64_t SystemWakes() const noexcept { return library_.SystemWakes(); }
  uint64_t Taken() const noexcept { return library_.Taken(); }

 private:
  LibraryWrite library_;
  std::atomic<uint32_t> unwatched_{0};
};

// The obvious hand-over, as the baseline: the slot is guarded by the mutex that the consumer
// holds for its whole cycle, and the writer notifies a condition variable. A Write then waits
// for any running cycle.
class MutexHandover {
 public:
  explicit MutexHandover(LoopTiming timing);
  ~MutexHandover();
  MutexHandover(const MutexHandover&) = delete;
  MutexHandover& operator=(const MutexHandover&) = delete;

  void Write(const _kelma_data_packet& packet);
  uint64_t Taken() const noexcept { return taken_.load(); }

 private:
  std::mutex updateMutex_;
  std::condition_variable wakeUp_;
  _kelma_data_packet slot_{};
  bool newData_ = false;
  bool stopRequested_ = false;
  std::atomic<uint64_t> taken_{0};
  std::thread consumer_;
};

// The floor under any hand-over: the copy into the slot under its spin flag, and nothing else
// (no flag, no wake, nobody reading).
class SlotCopy {
 public:
  void Write(const _kelma_data_packet& packet) noexcept { exchange_.StoreSlot(packet); }

 private:
  KELMASDK::PacketExchange exchange_;
};

// The floor taken the other way: a plain copy of the packet into memory of the writing thread's
// own, with no flag at all; what a host pays to hand 336 bytes to anybody.
class PlainCopy {
 public:
  void Write(const _kelma_data_packet& packet) noexcept {
    thread_local _kelma_data_packet slot{};
    slot = packet;
    // The copy must happen although nobody reads it.
    asm volatile("" : : "r"(&slot) : "memory");
  }
};

}  // namespace kelma_bench
