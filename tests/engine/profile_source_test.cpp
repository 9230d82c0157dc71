// Which profile Open takes: KELMA_PROFILE, then the profiles folder's file of the host program,
// then its default.json; none from a folder that other users could write in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/profile_source.h"
#include "test_support/private_folder.h"

namespace KELMASDK {
namespace {

struct ChoiceCase {
  const char* what;
  std::string variable;  // KELMA_PROFILE
  std::string program;
  std::vector<std::string> files;  // in the profiles folder
  std::string chosen;              // a file name of the folder, or the variable, or ""
};

TEST(ProfileSource, OpenChoosesInTheDocumentedOrder) {
  const std::vector<ChoiceCase> cases = {
      {"variable first",
       "/elsewhere/p.json",
       "game",
       {"game.json", "default.json"},
       "/elsewhere/p.json"},
      {"the program's file", "", "game", {"game.json", "default.json"}, "game.json"},
      {"default without the program's", "", "game", {"other.json", "default.json"}, "default.json"},
      {"default without a program name", "", "", {"game.json", "default.json"}, "default.json"},
      {"nothing", "", "game", {"other.json"}, ""},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::PrivateFolder folder("kelma-profile-choice");
    ASSERT_TRUE(folder.ok());
    const std::string profiles = folder.path() + "/profiles";
    std::filesystem::create_directory(profiles);
    chmod(profiles.c_str(), 0700);
    for (const std::string& name : c.files) {
      std::ofstream(profiles + "/" + name) << "{\"version\": 1}";
    }
    Environment env;
    env.portFileFolder = [&] { return folder.folder(); };
    env.profilePath = [&] { return c.variable; };
    env.hostProgramName = [&] { return c.program; };
    EXPECT_EQ(ProfileFolder(env), profiles);
    const std::string expected =
        c.chosen.empty() || c.chosen == c.variable ? c.chosen : profiles + "/" + c.chosen;
    EXPECT_EQ(ChooseProfileAtOpen(env), expected);
  }
}

TEST(ProfileSource, AFolderOthersCanWriteInGivesNoProfile) {
  test_support::PrivateFolder folder("kelma-profile-choice");
  ASSERT_TRUE(folder.ok());
  const std::string profiles = folder.path() + "/profiles";
  std::filesystem::create_directory(profiles);
  std::ofstream(profiles + "/default.json") << "{\"version\": 1}";
  Environment env;
  env.portFileFolder = [&] { return folder.folder(); };
  chmod(profiles.c_str(), 0700);
  EXPECT_EQ(ChooseProfileAtOpen(env), profiles + "/default.json");
  chmod(profiles.c_str(), 0777);
  EXPECT_EQ(ChooseProfileAtOpen(env), "");
  // Nor one whose parent they can write in.
  chmod(profiles.c_str(), 0700);
  chmod(folder.path().c_str(), 0777);
  EXPECT_EQ(ChooseProfileAtOpen(env), "");
  chmod(folder.path().c_str(), 0700);
}

TEST(ProfileSource, LoadingTellsContentsApartAndNamesTheFault) {
  test_support::PrivateFolder folder("kelma-profile-choice");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/p.json";
  std::ofstream(path) << "{\"version\": 1}";
  const ProfileLoad first = LoadProfileFile(path);
  ASSERT_TRUE(first.profile.has_value()) << first.refusal;
  EXPECT_NE(first.identity, 0U);
  EXPECT_TRUE(first.stamp.exists);
  std::ofstream(path) << "{\"version\": 1, \"inputs\": {}}";
  EXPECT_NE(LoadProfileFile(path).identity, first.identity);
  std::filesystem::resize_file(path, 100U << 20U);
  const ProfileLoad large = LoadProfileFile(path);
  EXPECT_FALSE(large.profile.has_value());
  EXPECT_EQ(large.refusal, "the file is larger than 65536 bytes");
  EXPECT_EQ(LoadProfileFile(folder.path() + "/none.json").refusal, "the file does not exist");
}

}  // namespace
}  // namespace KELMASDK
