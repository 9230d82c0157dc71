// What the real kelma.dll records to under Wine: a regular file on a disk, never what a Unix
// symbolic link leads to, never a FIFO. run.sh puts the names in KELMA_E2E_RECORD: "fifo" (no
// reader), "theirs" (a file) and "link" (a symbolic link to it), and a folder "dir".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e_support.h"
#include "kelma.h"

namespace {

using e2e::BacklogLines;
using e2e::Simulator;
using e2e::WaitFor;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool BacklogHas(const std::string& line) {
  for (const std::string& entry : BacklogLines()) {
    if (entry == line) {
      return true;
    }
  }
  return false;
}

class DllRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::Env("KELMA_NETNS") != "1") {
      GTEST_SKIP() << "not in a network namespace of its own";
    }
    folder = e2e::Env("KELMA_E2E_RECORD");
    ASSERT_FALSE(folder.empty()) << "run through run.sh";
    const Simulator sim("KELMA_E2E_RECORDING");
    ASSERT_TRUE(sim.Present());
    e2e::RememberPort(sim.Port());
    kelmaClearBackLog();
    ASSERT_EQ(kelmaOpen(), 0);
  }
  void TearDown() override { kelmaClose(); }

  std::string File(const char* name) const { return folder + "\\" + name; }

  std::string folder;
};

TEST_F(DllRecordingTest, OnlyARegularFileIsRecordedTo) {
  struct Refused {
    const char* name;
    const char* reason;
  };
  for (const Refused& c : {Refused{"fifo", "it is a pipe or a device, not a regular file"},
                           Refused{"link", "it is a link, and links are not followed"},
                           Refused{"dir", "it is a folder, not a regular file"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kelmaStartRecording(File(c.name).c_str()), -1);
    EXPECT_TRUE(BacklogHas("The recording file " + File(c.name) +
                           " could not be created: " + c.reason + "."))
        << e2e::Env("KELMA_E2E_RECORD");
    EXPECT_EQ(kelmaStopRecording(), -1);
  }
  EXPECT_EQ(ReadAll(File("theirs")), "not to be emptied\n");

  // The file itself is emptied and recorded to.
  ASSERT_EQ(kelmaStartRecording(File("theirs").c_str()), 0);
  EXPECT_EQ(kelmaStopRecording(), 0);
  EXPECT_EQ(ReadAll(File("theirs")).rfind("KELMAREC", 0), 0U);
  EXPECT_EQ(kelmaClose(), 0);
}

}  // namespace
