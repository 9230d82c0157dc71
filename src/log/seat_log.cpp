#include "log/seat_log.h"

namespace KELMASDK::logging {
namespace {

thread_local SeatLog* currentSeat = nullptr;

}  // namespace

void SeatLog::Add(const std::string& message, int level) {
  Callback callback = nullptr;
  void* user = nullptr;
  LevelCallback levelCallback = nullptr;
  void* levelUser = nullptr;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    callback = callback_;
    user = user_;
    levelCallback = levelCallback_;
    levelUser = levelUser_;
    if (entries_.size() < kMaxBacklogEntries) {
      entries_.push_back(message);
    }
    if (tap_ != nullptr) {
      tap_(tapUser_, level, message.data(), message.size());
    }
  }
  if (callback != nullptr) {
    callback(message.c_str(), user);
  }
  if (levelCallback != nullptr) {
    levelCallback(level, message.c_str(), owner_, levelUser);
  }
}

std::unique_ptr<char[]> SeatLog::Text() {
  const std::lock_guard<std::mutex> guard(lock_);
  return Join(entries_);
}

uint32_t SeatLog::Size() {
  const std::lock_guard<std::mutex> guard(lock_);
  return static_cast<uint32_t>(JoinedSize(entries_));
}

void SeatLog::Clear() {
  const std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
}

void SeatLog::SetCallback(Callback callback, void* user) noexcept {
  const std::lock_guard<std::mutex> guard(lock_);
  callback_ = callback;
  user_ = user;
}

void SeatLog::SetLevelCallback(LevelCallback callback, void* user) noexcept {
  const std::lock_guard<std::mutex> guard(lock_);
  levelCallback_ = callback;
  levelUser_ = user;
}

void SeatLog::SetTap(Tap tap, void* user) noexcept {
  const std::lock_guard<std::mutex> guard(lock_);
  tap_ = tap;
  tapUser_ = user;
}

ScopedSeatLog::ScopedSeatLog(SeatLog* seat) noexcept : previous_(currentSeat) {
  currentSeat = seat;
}

ScopedSeatLog::~ScopedSeatLog() { currentSeat = previous_; }

SeatLog* CurrentSeatLog() noexcept { return currentSeat; }

}  // namespace KELMASDK::logging
