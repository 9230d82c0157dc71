// The messages of one seat: a backlog of its own (the oldest 100 since its last clear, as the
// library-wide one) and a log callback. A thread that works for a seat names it with
// ScopedSeatLog; every message that thread logs meanwhile goes to that seat as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log.h"

namespace KELMASDK::logging {

class SeatLog {
 public:
  SeatLog() = default;
  SeatLog(const SeatLog&) = delete;
  SeatLog& operator=(const SeatLog&) = delete;

  // Keeps the message and calls the seat's callbacks with it (no lock held during the calls).
  void Add(const std::string& message, int level = KELMA_LOG_INFO);

  // The entries joined, each followed by a line feed.
  std::unique_ptr<char[]> Text();
  uint32_t Size();
  void Clear();

  // Null removes it; see SetLibraryCallback.
  void SetCallback(Callback callback, void* user) noexcept;
  void SetLevelCallback(LevelCallback callback, void* user) noexcept;

  // A second listener beside the host's callbacks (the local channel's): called with each
  // message under the log's lock, so it must only copy it; null removes it, and once that call
  // has returned the tap is no longer called.
  using Tap = void (*)(void* user, int level, const char* message, std::size_t size);
  void SetTap(Tap tap, void* user) noexcept;

  // The handle the level callbacks name; null for the library-wide instance.
  void SetOwner(kelma_seat* owner) noexcept { owner_ = owner; }
  kelma_seat* Owner() const noexcept { return owner_; }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  LevelCallback levelCallback_ = nullptr;
  void* levelUser_ = nullptr;
  Tap tap_ = nullptr;
  void* tapUser_ = nullptr;
  // Set once, before the seat logs anything.
  kelma_seat* owner_ = nullptr;
};

// While it lives, the calling thread's messages also go to `seat` (null: to no seat).
class ScopedSeatLog {
 public:
  explicit ScopedSeatLog(SeatLog* seat) noexcept;
  ~ScopedSeatLog();
  ScopedSeatLog(const ScopedSeatLog&) = delete;
  ScopedSeatLog& operator=(const ScopedSeatLog&) = delete;

 private:
  SeatLog* previous_;
};

// The seat the calling thread logs for now; null when none.
SeatLog* CurrentSeatLog() noexcept;

// A backlog's entries as the backlogs hand them out: each followed by a line feed, then a zero
// byte; JoinedSize counts the text without the zero byte.
std::unique_ptr<char[]> Join(const std::vector<std::string>& entries);
std::size_t JoinedSize(const std::vector<std::string>& entries) noexcept;

inline constexpr std::size_t kMaxBacklogEntries = 100;

}  // namespace KELMASDK::logging
