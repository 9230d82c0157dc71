#include "engine/cycle_reports.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KELMASDK {

CycleReportRing::CycleReportRing() : slots_(std::make_unique<Slot[]>(kSlots)) {}

void CycleReportRing::Write(const kelma_cycle_report& report) noexcept {
  const uint64_t index = written_.load(std::memory_order_relaxed);
  Slot& slot = slots_[index % kSlots];
  uint64_t words[kWords];
  std::memcpy(words, &report, sizeof(words));
  slot.sequence.store(2 * index + 1, std::memory_order_relaxed);
  // Release stores (no fences, which the thread sanitizer cannot follow): a reader that sees any
  // of the words below sees the odd sequence number too. Plain stores on x86-64.
  for (std::size_t i = 0; i < kWords; ++i) {
    slot.words[i].store(words[i], std::memory_order_release);
  }
  slot.sequence.store(2 * index + 2, std::memory_order_release);
  written_.store(index + 1, std::memory_order_release);
}

bool CycleReportRing::ReadSlot(uint64_t index, kelma_cycle_report& report) const noexcept {
  const Slot& slot = slots_[index % kSlots];
  const uint64_t whole = 2 * index + 2;
  if (slot.sequence.load(std::memory_order_acquire) != whole) {
    return false;  // a later report has taken the slot
  }
  uint64_t words[kWords];
  // Acquire loads: the second look at the sequence number comes after them, and sees a writer
  // that has begun to overwrite any word read.
  for (std::size_t i = 0; i < kWords; ++i) {
    words[i] = slot.words[i].load(std::memory_order_acquire);
  }
  if (slot.sequence.load(std::memory_order_relaxed) != whole) {
    return false;  // rewritten while it was copied
  }
  std::memcpy(&report, words, sizeof(words));
  return true;
}

bool CycleReportRing::Next(uint64_t written, Cursor& cursor,
                           kelma_cycle_report& report) const noexcept {
  if (written > kSlots && cursor.next < written - kSlots) {
    // Overwritten before this reader came.
    cursor.lostPending += written - kSlots - cursor.next;
    cursor.next = written - kSlots;
  }
  while (cursor.next < written) {
    const bool whole = ReadSlot(cursor.next, report);
    ++cursor.next;
    if (!whole) {
      ++cursor.lostPending;
      continue;
    }
    report.lost = static_cast<uint32_t>(
        std::min<uint64_t>(cursor.lostPending, std::numeric_limits<uint32_t>::max()));
    cursor.lostPending = 0;
    return true;
  }
  return false;
}

int CycleReportRing::Read(unsigned char* out, std::size_t stride, int capacity) {
  const std::lock_guard<std::mutex> guard(readers_);
  const uint64_t written = written_.load(std::memory_order_acquire);
  int count = 0;
  kelma_cycle_report report;
  while (count < capacity && Next(written, cursor_, report)) {
    unsigned char* to = out + static_cast<std::size_t>(count) * stride;
    std::memcpy(to, &report, sizeof(report));
    std::memset(to + sizeof(report), 0, stride - sizeof(report));
    ++count;
  }
  return count;
}

CycleReportRing::Cursor CycleReportRing::CursorAtEnd() const noexcept {
  return Cursor{written_.load(std::memory_order_acquire), 0};
}

int CycleReportRing::ReadWith(Cursor& cursor, kelma_cycle_report* out,
                              int capacity) const noexcept {
  const uint64_t written = written_.load(std::memory_order_acquire);
  int count = 0;
  while (count < capacity && Next(written, cursor, out[count])) {
    ++count;
  }
  return count;
}

void CycleReportRing::DropUnread() {
  const std::lock_guard<std::mutex> guard(readers_);
  cursor_.next = written_.load(std::memory_order_acquire);
  cursor_.lostPending = 0;
}

}  // namespace KELMASDK
