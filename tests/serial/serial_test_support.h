// Shared pieces of the serial link tests: a private scratch folder and the backlog text.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kelma.h"
#include "serial/device_bridge.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"

namespace KELMASDK::testing {

// A private folder of the test; path() without, folder() with the trailing separator.
class ScratchFolder : public test_support::PrivateFolder {
 public:
  ScratchFolder() : PrivateFolder("kelma-serial") {}
};

using test_support::BacklogText;

inline std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline std::string Narrow(const std::string& text) { return std::string(text.begin(), text.end()); }

// A port list that counts how often discovery asked for it.
struct CountingPortList {
  std::vector<std::string> ports;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  DiscoverySource Source(const std::string& folder) const {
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
