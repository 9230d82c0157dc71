// Shared pieces of the serial link tests: a private scratch folder and the backlog text.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelma.h"
#include "serial/device_bridge.h"

namespace KELMASDK::testing {

// A fresh folder of this user, mode 0700, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "kelma-serial-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // With the trailing separator, as the link wants folders.
  std::wstring folder() const {
    const std::string withSlash = path_ + "/";
    return std::wstring(withSlash.begin(), withSlash.end());
  }

 private:
  std::string path_;
};

inline std::string BacklogText() {
  return std::string(Debug::GetBackLog(), Debug::GetBackLogSize());
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline std::string Narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// A port list that counts how often discovery asked for it.
struct CountingPortList {
  std::vector<std::wstring> ports;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  DiscoverySource Source(const std::wstring& folder) const {
    auto names = ports;
    auto counter = calls;
    return DiscoverySource{[names, counter] {
                             ++*counter;
                             return names;
                           },
                           folder};
  }
};

}  // namespace KELMASDK::testing
