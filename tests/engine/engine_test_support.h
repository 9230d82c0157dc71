// Helpers shared by the engine's end-to-end tests.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"

namespace KELMASDK::test_support {

using namespace std::chrono_literals;

// The backlog, one entry a line.
inline std::vector<std::string> BacklogLines() {
  const char* text = Debug::GetBackLog();
  std::vector<std::string> lines;
  std::string line;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *c;
    }
  }
  return lines;
}

// True when `wanted` occur in `lines` in this order (other lines may stand between them).
inline bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) {
      return false;
    }
    ++at;
  }
  return true;
}

template <typename Condition>
inline bool WaitFor(Condition condition, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelma-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::wstring WithSeparator() const { return (std::filesystem::path(path_) / "").wstring(); }

 private:
  std::string path_;
};

}  // namespace KELMASDK::test_support
