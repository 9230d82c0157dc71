/*
 * Checks on real files how a profile file is read up to a byte bound, how a change to it is
 * noticed and, outside Windows, which folders count as private. ReadBoundedFile reports a fault
 * beside the content, so a refused path is tested by the kind of fault. StampOf gives a value to
 * compare with an earlier one. The tests create their files in a PrivateFolder and stop early if
 * it could not be made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile_file.h"
#include "test_support/private_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace KELMASDK::platform {
namespace {

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the
// bytes are written out before the caller reads the path.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(ProfileFile, ReadsARegularFileWithinTheBound) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/p.json";
  // The bound is inclusive: 100 bytes pass with a bound of 100, and 101 do not. An empty file is
  // content, not a fault.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    Write(path, std::string(size, 'x'));
    const BoundedRead read = ReadBoundedFile(path, 100);
    EXPECT_EQ(read.fault, ReadFault::None);
    EXPECT_EQ(read.content, std::string(size, 'x'));
  }
  Write(path, std::string(101, 'x'));
  EXPECT_EQ(ReadBoundedFile(path, 100).fault, ReadFault::TooLarge);
  EXPECT_EQ(ReadBoundedFile(folder.path() + "/none.json", 100).fault, ReadFault::Missing);
}

TEST(ProfileFile, A100MegabyteFileIsRefusedUnread) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/big.json";
  Write(path, "");
  // Sets the size to 104857600 bytes without writing them from the test.
  std::filesystem::resize_file(path, 100U << 20U);
  const BoundedRead read = ReadBoundedFile(path, 64 * 1024);
  EXPECT_EQ(read.fault, ReadFault::TooLarge);
  EXPECT_TRUE(read.content.empty());
}

TEST(ProfileFile, AFolderIsNotARegularFile) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/dir.json";
  std::filesystem::create_directory(path);
  EXPECT_EQ(ReadBoundedFile(path, 100).fault, ReadFault::NotRegular);
  // A path that cannot be read as a profile still has a stamp, so exists does not promise readable
  // content.
  EXPECT_TRUE(StampOf(path).exists);
}

TEST(ProfileFile, StampChangesWithContentAndReplacement) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.path() + "/p.json";
  EXPECT_FALSE(StampOf(path).exists);
  Write(path, "one");
  const FileStamp first = StampOf(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(StampOf(path), first);
  // The new text also has another length, so the change does not rest on the modification time
  // alone, which may be too coarse for two quick writes.
  Write(path, "three");
  EXPECT_NE(StampOf(path), first);
  const FileStamp second = StampOf(path);
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_NE(StampOf(path), second);
}

#ifndef _WIN32
TEST(ProfileFile, LinksFifosAndDevicesAreRefusedWithoutWaiting) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  const std::string target = folder.path() + "/target.json";
  Write(target, "{}");
  const std::string link = folder.path() + "/link.json";
  std::filesystem::create_symlink(target, link);
  // The target is a small regular file that would pass by its own path, so it is the link that is
  // refused.
  EXPECT_EQ(ReadBoundedFile(link, 100).fault, ReadFault::NotRegular);
  EXPECT_NE(StampOf(link), StampOf(target));
  const std::string fifo = folder.path() + "/fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A blocking open of a fifo with no writer would never return.
  EXPECT_EQ(ReadBoundedFile(fifo, 100).fault, ReadFault::NotRegular);
  EXPECT_EQ(ReadBoundedFile("/dev/null", 100).fault, ReadFault::NotRegular);
}

TEST(ProfileFile, OnlyAFolderOfThisUserThatOthersCannotWriteIsPrivate) {
  test_support::PrivateFolder folder("kelma-profile-file");
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(IsOwnPrivateFolder(folder.path()));
  const std::string shared = folder.path() + "/shared";
  std::filesystem::create_directory(shared);
  // The mode given at creation is cut down by the umask, so write access for others has to be set
  // explicitly.
  chmod(shared.c_str(), 0777);
  EXPECT_FALSE(IsOwnPrivateFolder(shared));
  const std::string link = folder.path() + "/link";
  std::filesystem::create_directory_symlink(folder.path(), link);
  EXPECT_FALSE(IsOwnPrivateFolder(link));
  EXPECT_FALSE(IsOwnPrivateFolder(folder.path() + "/none"));
}
#endif

}  // namespace
}  // namespace KELMASDK::platform
