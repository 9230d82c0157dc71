// A fresh folder of this user under the temporary folder, removed with everything in it.
#pragma once

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace KELMASDK::test_support {

class PrivateFolder {
 public:
  // `prefix` names the folder, e.g. "kelma-serial": /tmp/kelma-serial-1a2b3c4d. The folder is
  // made with owner rights only and is new: an existing name is never reused.
  explicit PrivateFolder(const std::string& prefix = "kelma-test") {
    std::random_device seed;
    std::mt19937_64 random(seed() ^
                           static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count()));
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
      const std::filesystem::path candidate = temp / (prefix + "-" + Hex(random()));
      if (std::filesystem::create_directory(candidate, error) && !error) {
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        path_ = candidate;
        return;
      }
      error.clear();
    }
  }
  ~PrivateFolder() {
    if (path_.empty()) {
      return;
    }
    // A test may have taken the owner's rights away to try the link's checks.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // Without the trailing separator.
  std::string path() const { return path_.string(); }
  // With the trailing separator, as the library wants folders.
  // UTF-8, as the library takes paths.
  std::string folder() const {
    const std::u8string utf8 = (path_ / "").u8string();
    return std::string(utf8.begin(), utf8.end());
  }

 private:
  static std::string Hex(unsigned long long value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 8; ++i, value >>= 4) {
      text.push_back(kDigits[value & 0xF]);
    }
    return text;
  }

  std::filesystem::path path_;
};

}  // namespace KELMASDK::test_support
