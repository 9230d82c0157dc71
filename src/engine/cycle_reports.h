// The cycle reports of one seat: what each cycle sent, for hosts that poll. The update thread
// writes one report per cycle into a ring of KELMA_CYCLE_RING slots; readers on any thread copy
// out the ones they have not had yet.
//
// The writer never waits and never allocates. Each slot carries a sequence number, odd while the
// slot is being written (a seqlock per slot); a reader that finds a slot rewritten before or
// while it copies counts the report lost. Readers serialise among themselves with a lock that
// the writer never takes, so that each report goes to one reader.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kelma.h"
#include "platform/spin_flag.h"

namespace KELMASDK {

class CycleReportRing {
 public:
  static constexpr uint64_t kSlots = KELMA_CYCLE_RING;

  CycleReportRing();

  // Update thread: appends one report (its `lost` field is the reader's business).
  void Write(const kelma_cycle_report& report) noexcept;
  // Any thread: copies up to `capacity` unread reports, oldest first, one every `stride` bytes
  // (at least sizeof(kelma_cycle_report); the bytes beyond it are zeroed). Returns how many.
  // Waits only for other readers.
  int Read(unsigned char* out, std::size_t stride, int capacity);
  // Any thread: the reports written so far count as read (a new run of the seat begins).
  void DropUnread();

  // A reader with a reading position of its own (the local channel's), which takes nothing
  // from the readers of Read. Used by one thread at a time.
  struct Cursor {
    uint64_t next = 0;
    uint64_t lostPending = 0;
  };
  // A cursor at the end: it reads the reports written from now on.
  Cursor CursorAtEnd() const noexcept;
  // As Read, into `out` (sizeof(kelma_cycle_report) apart), from the cursor's position.
  int ReadWith(Cursor& cursor, kelma_cycle_report* out, int capacity) const noexcept;

 private:
  static constexpr std::size_t kWords = sizeof(kelma_cycle_report) / sizeof(uint64_t);
  static_assert(sizeof(kelma_cycle_report) % sizeof(uint64_t) == 0);

  struct Slot {
    // 2i + 1 while report i is written into the slot, 2i + 2 once it is whole; 0 before any.
    std::atomic<uint64_t> sequence{0};
    std::array<std::atomic<uint64_t>, kWords> words{};
  };

  // True when report `index` was still whole in its slot for the whole copy.
  bool ReadSlot(uint64_t index, kelma_cycle_report& report) const noexcept;
  // One report from the cursor's position, with its `lost`; false when none is unread.
  bool Next(uint64_t written, Cursor& cursor, kelma_cycle_report& report) const noexcept;

  std::unique_ptr<Slot[]> slots_;
  // Reports written, by the update thread.
  std::atomic<uint64_t> written_{0};
  // The readers' side.
  std::mutex readers_;
  Cursor cursor_;
};

// A small value that the update thread publishes now and then and host threads copy; neither
// side waits for more than a copy.
template <typename T>
class PublishedValue {
 public:
  void Store(const T& value) noexcept {
    lock_.Acquire();
    value_ = value;
    lock_.Release();
  }
  T Load() const noexcept {
    lock_.Acquire();
    const T value = value_;
    lock_.Release();
    return value;
  }

 private:
  mutable platform::SpinFlag lock_;
  T value_{};
};

// The seat an open run is driving, as kelma_seat_get_info tells it.
struct DrivenSeat {
  bool known = false;
  kelma_seat_info info{};
};

struct CycleReports {
  // A new run begins (Open): the last run's reports and seat are forgotten.
  void Restart() {
    ring.DropUnread();
    seat.Store(DrivenSeat{});
  }

  CycleReportRing ring;
  // Written by the update thread when a loop starts (after the start-up or a reconnection) and
  // cleared when it ends.
  PublishedValue<DrivenSeat> seat;
};

}  // namespace KELMASDK
