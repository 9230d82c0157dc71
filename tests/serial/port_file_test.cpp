#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "serial/port_discovery.h"
#include "serial_test_support.h"

namespace KELMASDK {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class PortFileTest : public ::testing::Test {
 protected:
  // The folder of the remembered-port file and the file's path.
  std::string Folder() const { return scratch.path() + "/Travenor"; }
  std::string File() const { return Folder() + "/kelma_default_comport.txt"; }

  ScratchFolder scratch;
};

TEST_F(PortFileTest, TemporaryFolderIsTmpdirOrTmp) {
  setenv("TMPDIR", scratch.path().c_str(), 1);
  EXPECT_EQ(GetTempFolder(), scratch.path() + "/");
  EXPECT_EQ(GetPortFileFolder(), scratch.path() + "/Travenor/");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(GetTempFolder(), "/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetPortFileFolder(), "/tmp/Travenor/");
}

TEST_F(PortFileTest, WriteCreatesAPrivateFolderAndStoresTheNameBytesOnly) {
  WriteDefaultPort(File(), "ttyUSB0");
  EXPECT_EQ(ModeOf(Folder()), 0700U);
  EXPECT_EQ(ModeOf(File()), 0600U);
  EXPECT_EQ(ReadBytes(File()), "ttyUSB0");
  EXPECT_EQ(ReadDefaultPort(File()), std::make_pair(true, std::string("ttyUSB0")));

  // Overwritten whole; a shorter name leaves nothing of the longer one.
  WriteDefaultPort(File(), "pts/3");
  EXPECT_EQ(ReadBytes(File()), "pts/3");
}

TEST_F(PortFileTest, ReadTakesEveryByteAsOneCharacter) {
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  WriteBytes(File(), "pts/3\r\n\xe9");
  EXPECT_EQ(ReadDefaultPort(File()).second, std::string("pts/3\r\n\u00e9"));
  WriteBytes(File(), "");
  EXPECT_EQ(ReadDefaultPort(File()), std::make_pair(true, std::string()));
  std::filesystem::remove(File());
  EXPECT_EQ(ReadDefaultPort(File()), std::make_pair(false, std::string()));
}

// The temporary folder is shared: a folder that is not this user's own and private is
// neither read nor written.
TEST_F(PortFileTest, UnsafeFoldersAreRefused) {
  struct Case {
    const char* what;
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"writable by others",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0777);
       }},
      {"writable by the group",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0770);
       }},
      {"a symbolic link to a private folder",
       [](const std::string& folder, const std::string& elsewhere) {
         mkdir(elsewhere.c_str(), 0700);
         symlink(elsewhere.c_str(), folder.c_str());
       }},
      {"a file",
       [](const std::string& folder, const std::string&) { WriteBytes(folder, "not a folder"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder own;
    const std::string folder = own.path() + "/Travenor";
    const std::string elsewhere = own.path() + "/elsewhere";
    const std::string file = folder + "/kelma_default_comport.txt";
    c.make(folder, elsewhere);
    // A planted name is not read...
    std::error_code ignored;
    WriteBytes(elsewhere + "/kelma_default_comport.txt", "ttyPLANTED");
    if (std::filesystem::is_directory(folder)) {
      WriteBytes(file, "ttyPLANTED");
    }
    EXPECT_FALSE(ReadDefaultPort(file).first);
    // ...and nothing is written.
    WriteDefaultPort(file, "ttyUSB0");
    if (std::filesystem::is_directory(folder)) {
      EXPECT_EQ(ReadBytes(file), "ttyPLANTED");
    }
    EXPECT_EQ(ReadBytes(elsewhere + "/kelma_default_comport.txt"),
              std::filesystem::exists(elsewhere) ? "ttyPLANTED" : "");
  }
}

TEST_F(PortFileTest, FolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a folder of another user";
  }
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  WriteBytes(File(), "ttyPLANTED");
  ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(ReadDefaultPort(File()).first);
  WriteDefaultPort(File(), "ttyUSB0");
  EXPECT_EQ(ReadBytes(File()), "ttyPLANTED");
}

TEST_F(PortFileTest, FileThatIsASymbolicLinkIsNotFollowed) {
  ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
  const std::string target = scratch.path() + "/target";
  WriteBytes(target, "ttyPLANTED");
  ASSERT_EQ(symlink(target.c_str(), File().c_str()), 0);
  EXPECT_FALSE(ReadDefaultPort(File()).first);
  WriteDefaultPort(File(), "ttyUSB0");
  EXPECT_EQ(ReadBytes(target), "ttyPLANTED");
}

}  // namespace
}  // namespace KELMASDK
