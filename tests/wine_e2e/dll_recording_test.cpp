// What the real kelma.dll records to under Wine: a regular file on a disk, never what a Unix
// symbolic link leads to, never a FIFO. run.sh puts the names in KELMA_E2E_RECORD: "fifo" (no
// reader), "theirs" (a file) and "link" (a symbolic link to it), and a folder "dir".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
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

// One file, one writer, whatever its spelling: the library-wide instance holds it, a seat
// handle is refused it under every other name (and the reverse), and nothing recorded is lost.
TEST_F(DllRecordingTest, OneFileHasOneWriterWhateverItsSpelling) {
  const std::string file = File("one.rec");
  ASSERT_EQ(kelmaStartRecording(file.c_str()), 0);
  const Simulator sim("KELMA_E2E_RECORDING");
  ASSERT_TRUE(sim.WaitForCommand("p80808080;"));
  // The instance records on: what it has recorded so far stays at the file's start.
  const std::string recorded = ReadAll(file);
  ASSERT_GT(recorded.size(), 16U);
  struct SeatDeleter {
    void operator()(kelma_seat* seat) const { kelma_seat_destroy(seat); }
  };
  const std::unique_ptr<kelma_seat, SeatDeleter> seat(kelma_seat_create());
  for (const std::string& spelling :
       {folder + "\\.\\one.rec", folder + "\\\\one.rec", folder + "\\dir\\..\\one.rec",
        folder + "\\ONE.REC", folder + "/one.rec"}) {
    SCOPED_TRACE(spelling);
    kelma_seat_clear_backlog(seat.get());
    EXPECT_EQ(kelma_seat_start_recording(seat.get(), spelling.c_str()), -1);
    EXPECT_NE(std::string(kelma_seat_get_backlog(seat.get()))
                  .find("Another seat records to " + spelling + " already; this seat does not."),
              std::string::npos)
        << kelma_seat_get_backlog(seat.get());
    EXPECT_EQ(ReadAll(file).rfind(recorded, 0), 0U);
  }
  // The seat takes it once the instance is gone; a new instance is refused it in turn.
  ASSERT_EQ(kelmaClose(), 0);
  ASSERT_EQ(kelma_seat_start_recording(seat.get(), (folder + "\\.\\one.rec").c_str()), 0);
  ASSERT_EQ(kelmaOpen(), 0);
  const std::string header = ReadAll(file);
  EXPECT_EQ(kelmaStartRecording((folder + "\\ONE.REC").c_str()), -1);
  EXPECT_EQ(ReadAll(file), header);
  EXPECT_EQ(kelma_seat_stop_recording(seat.get()), 0);
  EXPECT_EQ(kelmaClose(), 0);
}

}  // namespace
