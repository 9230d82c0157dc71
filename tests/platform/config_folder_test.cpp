// The lasting profiles folder of the system's settings folder, and the writing of a whole file
// into a folder made on the way (natively and, in the Windows build, under Wine).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/config_folder.h"
#include "test_support/private_folder.h"

namespace KELMASDK::platform {
namespace {

std::string Content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConfigFolder, TheProfilesFolderIsInTheSettingsFolder) {
#ifdef _WIN32
  const char* saved = std::getenv("APPDATA");
  const std::string before = saved != nullptr ? saved : "";
  _putenv_s("APPDATA", "C:\\Users\\someone\\AppData\\Roaming\\");
  EXPECT_EQ(LastingProfileFolder(), "C:\\Users\\someone\\AppData\\Roaming\\kelma\\profiles");
  _putenv_s("APPDATA", before.c_str());
#else
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string before = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(LastingProfileFolder(), "/somewhere/config/kelma/profiles");
  saved != nullptr ? setenv("XDG_CONFIG_HOME", before.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
#endif
}

TEST(ConfigFolder, AWholeFileIntoFoldersMadeOnTheWay) {
  test_support::PrivateFolder folder("kelma-config-folder");
  ASSERT_TRUE(folder.ok());
  const std::filesystem::path base(folder.path());
  const std::filesystem::path deep = base / "a" / "kelma" / "profiles";
  EXPECT_EQ(MakeFolders(deep.string()), "");
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_EQ(MakeFolders(deep.string()), "");  // there already: fine
  const std::filesystem::path file = deep / "game.json";
  EXPECT_EQ(WriteWholeFile(file.string(), "{\"version\": 1}", false), "");
  EXPECT_EQ(Content(file), "{\"version\": 1}");
  // An existing file stays unless replaced on purpose; nothing is left beside it.
  EXPECT_NE(WriteWholeFile(file.string(), "other", false), "");
  EXPECT_EQ(Content(file), "{\"version\": 1}");
  EXPECT_EQ(WriteWholeFile(file.string(), "other", true), "");
  EXPECT_EQ(Content(file), "other");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
  // A file where a folder should be: why, not a folder.
  std::ofstream(base / "blocked") << "x";
  EXPECT_NE(MakeFolders((base / "blocked" / "kelma").string()), "");
  EXPECT_NE(MakeFolders(""), "");
}

}  // namespace
}  // namespace KELMASDK::platform
