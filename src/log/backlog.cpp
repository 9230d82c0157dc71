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
  // The joined text handed out by the last GetBackLog, zero-terminated.
  std::unique_ptr<char[]> copy;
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
  const std::lock_guard<std::mutex> guard(backlog.lock);
  const std::size_t size = JoinedSize(backlog.entries);
  auto copy = std::make_unique_for_overwrite<char[]>(size + 1);
  char* out = copy.get();
  for (const std::string& entry : backlog.entries) {
    std::memcpy(out, entry.data(), entry.size());
    out += entry.size();
    *out++ = '\n';
  }
  *out = '\0';
  backlog.copy = std::move(copy);
  return backlog.copy.get();
}

uint32_t GetBackLogSize() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  return static_cast<uint32_t>(JoinedSize(backlog.entries));
}

void ClearBackLog() {
  const std::lock_guard<std::mutex> guard(backlog.lock);
  backlog.entries.clear();
  backlog.copy.reset();
}

}  // namespace KELMASDK::Debug
