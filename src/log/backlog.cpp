// The library-wide diagnostic backlog: the oldest 100 messages since the last clear.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelma.h"

namespace KELMASDK::Debug {
namespace {

constexpr std::size_t kMaxEntries = 100;

struct Backlog {
  std::mutex lock;
  std::vector<std::string> entries;
};

// Created while the library is loaded, before any exported function can run. No other static
// initialiser of the library logs.
Backlog backlog;

std::size_t JoinedSize(const std::vector<std::string>& entries) {
  std::size_t size = 0;
  for (const std::string& entry : entries) {
    size += entry.size() + 1;
  }
  return size;
}

void Append(std::string&& message) {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  if (backlog.entries.size() < kMaxEntries) {
    if (backlog.entries.capacity() == 0) {
      backlog.entries.reserve(kMaxEntries);
    }
    backlog.entries.push_back(std::move(message));
  }
}

}  // namespace

void Log(std::string message) { Append(std::move(message)); }
void LogWarning(std::string message) { Append(std::move(message)); }
void LogError(std::string message) { Append(std::move(message)); }

const char* GetBackLog() {
  // One copy per calling thread: it stays valid until this thread's next call, however many
  // other threads read or clear the backlog meanwhile.
  thread_local std::unique_ptr<char[]> copy;
  const std::lock_guard<std::mutex> guard(backlog.lock);
  const std::size_t size = JoinedSize(backlog.entries);
  auto joined = std::make_unique_for_overwrite<char[]>(size + 1);
  char* out = joined.get();
  for (const std::string& entry : backlog.entries) {
    std::memcpy(out, entry.data(), entry.size());
    out += entry.size();
    *out++ = '\n';
  }
  *out = '\0';
  copy = std::move(joined);
  return copy.get();
}

uint32_t GetBackLogSize() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  return static_cast<uint32_t>(JoinedSize(backlog.entries));
}

void ClearBackLog() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  backlog.entries.clear();
}

}  // namespace KELMASDK::Debug
