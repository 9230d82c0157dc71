// The library-wide diagnostic backlog: the oldest 100 messages since the last clear. Every
// message also goes to the library-wide callback and to the seat of the thread that logs it.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelma.h"
#include "log/log.h"
#include "log/seat_log.h"

namespace KELMASDK {
namespace logging {

std::size_t JoinedSize(const std::vector<std::string>& entries) noexcept {
  std::size_t size = 0;
  for (const std::string& entry : entries) {
    size += entry.size() + 1;
  }
  return size;
}

std::unique_ptr<char[]> Join(const std::vector<std::string>& entries) {
  auto joined = std::make_unique_for_overwrite<char[]>(JoinedSize(entries) + 1);
  char* out = joined.get();
  for (const std::string& entry : entries) {
    std::memcpy(out, entry.data(), entry.size());
    out += entry.size();
    *out++ = '\n';
  }
  *out = '\0';
  return joined;
}

}  // namespace logging

namespace Debug {
namespace {

struct Backlog {
  std::mutex lock;
  std::vector<std::string> entries;
  logging::Callback callback = nullptr;
  void* user = nullptr;
  logging::LevelCallback levelCallback = nullptr;
  void* levelUser = nullptr;
};

// Created while the library is loaded, before any exported function can run. No other static
// initialiser of the library logs.
Backlog backlog;

void Append(std::string&& message, int level) {
  logging::SeatLog* seat = logging::CurrentSeatLog();
  logging::Callback callback = nullptr;
  void* user = nullptr;
  logging::LevelCallback levelCallback = nullptr;
  void* levelUser = nullptr;
  {
    const std::lock_guard<std::mutex> guard(backlog.lock);
    callback = backlog.callback;
    user = backlog.user;
    levelCallback = backlog.levelCallback;
    levelUser = backlog.levelUser;
    if (backlog.entries.size() < logging::kMaxBacklogEntries) {
      if (backlog.entries.capacity() == 0) {
        backlog.entries.reserve(logging::kMaxBacklogEntries);
      }
      if (seat == nullptr && callback == nullptr && levelCallback == nullptr) {
        backlog.entries.push_back(std::move(message));
        return;
      }
      backlog.entries.push_back(message);
    }
  }
  // No lock is held: a callback may call the library, the backlog functions included.
  if (callback != nullptr) {
    callback(message.c_str(), user);
  }
  if (levelCallback != nullptr) {
    levelCallback(level, message.c_str(), seat != nullptr ? seat->Owner() : nullptr, levelUser);
  }
  if (seat != nullptr) {
    seat->Add(message, level);
  }
}

}  // namespace

void Log(std::string message) { Append(std::move(message), KELMA_LOG_INFO); }
void LogWarning(std::string message) { Append(std::move(message), KELMA_LOG_WARNING); }
void LogError(std::string message) { Append(std::move(message), KELMA_LOG_ERROR); }
void LogDebug(std::string message) { Append(std::move(message), KELMA_LOG_DEBUG); }

const char* GetBackLog() {
  // One copy per calling thread: it stays valid until this thread's next call, however many
  // other threads read or clear the backlog meanwhile.
  thread_local std::unique_ptr<char[]> copy;
  const std::lock_guard<std::mutex> guard(backlog.lock);
  copy = logging::Join(backlog.entries);
  return copy.get();
}

uint32_t GetBackLogSize() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  return static_cast<uint32_t>(logging::JoinedSize(backlog.entries));
}

void ClearBackLog() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  backlog.entries.clear();
}

}  // namespace Debug

namespace logging {

void SetLibraryCallback(Callback callback, void* user) noexcept {
  const std::lock_guard<std::mutex> guard(Debug::backlog.lock);
  Debug::backlog.callback = callback;
  Debug::backlog.user = user;
}

void SetLibraryLevelCallback(LevelCallback callback, void* user) noexcept {
  const std::lock_guard<std::mutex> guard(Debug::backlog.lock);
  Debug::backlog.levelCallback = callback;
  Debug::backlog.levelUser = user;
}

}  // namespace logging
}  // namespace KELMASDK
