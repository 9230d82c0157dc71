// Which profile Open takes: KELMA_PROFILE, then the profiles folder's file of the host program,
// then its default.json; none from a folder that other users could write in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/profile_source.h"
#include "test_support/backlog.h"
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

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Logged(const std::string& text) {
  return test_support::BacklogText().find(text) != std::string::npos;
}

// The lasting folder is searched first for each name, the temporary one after it; a file found
// only in the temporary folder is copied over once, and the copy is taken from then on.
TEST(ProfileSource, TheLastingFolderComesFirstAndTakesOverTheTemporaryOnesFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> lasting;    // files in the lasting folder
    std::vector<std::string> temporary;  // files in the old folder
    std::string chosen;                  // "lasting/NAME" or "temporary/NAME" before any copy
    bool copied;
  };
  const std::vector<Case> cases = {
      {"the lasting folder's program file",
       {"game.json"},
       {"game.json"},
       "lasting/game.json",
       false},
      {"the program's file before the default, wherever it lies",
       {"default.json"},
       {"game.json"},
       "lasting/game.json",
       true},
      {"the temporary folder's default copied", {}, {"default.json"}, "lasting/default.json", true},
      {"the lasting default before the temporary one",
       {"default.json"},
       {"default.json"},
       "lasting/default.json",
       false},
      {"nothing anywhere", {}, {"other.json"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::PrivateFolder folder("kelma-profile-lasting");
    ASSERT_TRUE(folder.ok());
    const std::string temporary = folder.path() + "/tmp/Travenor/profiles";
    const std::string lasting = folder.path() + "/config/kelma/profiles";
    std::filesystem::create_directories(temporary);
    for (const std::string& made :
         {folder.path() + "/tmp", folder.path() + "/tmp/Travenor", temporary}) {
      chmod(made.c_str(), 0700);
    }
    if (!c.lasting.empty()) {
      std::filesystem::create_directories(lasting);
      chmod((folder.path() + "/config/kelma").c_str(), 0700);
      chmod(lasting.c_str(), 0700);
    }
    for (const std::string& name : c.lasting) {
      std::ofstream(lasting + "/" + name) << "{\"version\": 1, \"lasting\": 1}";
    }
    for (const std::string& name : c.temporary) {
      std::ofstream(temporary + "/" + name) << "{\"version\": 1, \"temporary\": \"" + name + "\"}";
    }
    Environment env;
    env.portFileFolder = [&] { return folder.path() + "/tmp/Travenor/"; };
    env.hostProgramName = [] { return std::string("game"); };
    env.lastingProfileFolder = [&] { return lasting; };
    kelmaClearBackLog();
    const std::string expected =
        c.chosen.empty() ? "" : lasting + c.chosen.substr(std::string("lasting").size());
    EXPECT_EQ(ChooseProfileAtOpen(env), expected);
    const std::string name = c.chosen.empty() ? "" : c.chosen.substr(c.chosen.find('/') + 1);
    EXPECT_EQ(Logged("was copied to " + lasting + "/" + name), c.copied)
        << test_support::BacklogText();
    if (c.copied) {
      // The same bytes; the old file stays where it was.
      EXPECT_EQ(Content(expected), Content(temporary + "/" + name));
      EXPECT_TRUE(std::filesystem::exists(temporary + "/" + name));
      struct stat info {};
      ASSERT_EQ(stat(lasting.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700U);
      // Once: the next open takes the copy without a word, even with the temporary folder gone.
      std::filesystem::remove_all(folder.path() + "/tmp");
      kelmaClearBackLog();
      EXPECT_EQ(ChooseProfileAtOpen(env), expected);
      EXPECT_EQ(test_support::BacklogText(), "");
    }
  }
}

TEST(ProfileSource, ALastingFolderThatCannotBeMadeLeavesTheTemporaryFileInUse) {
  test_support::PrivateFolder folder("kelma-profile-lasting");
  ASSERT_TRUE(folder.ok());
  const std::string temporary = folder.path() + "/profiles";
  std::filesystem::create_directory(temporary);
  chmod(temporary.c_str(), 0700);
  std::ofstream(temporary + "/default.json") << "{\"version\": 1}";
  // A file where the settings folder should be.
  std::ofstream(folder.path() + "/config") << "not a folder";
  Environment env;
  env.portFileFolder = [&] { return folder.folder(); };
  env.lastingProfileFolder = [&] { return folder.path() + "/config/kelma/profiles"; };
  kelmaClearBackLog();
  EXPECT_EQ(ChooseProfileAtOpen(env), temporary + "/default.json");
  EXPECT_TRUE(Logged("The profile " + temporary +
                     "/default.json is in the temporary folder, "
                     "which the system may empty, and cannot be copied to " +
                     folder.path() + "/config/kelma/profiles ("))
      << test_support::BacklogText();
  // Nothing is changed by the look alone.
  EXPECT_TRUE(FindProfile(env).onlyInTemporaryFolder);
}

}  // namespace
}  // namespace KELMASDK
