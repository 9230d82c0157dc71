// What a recording may be written to: a regular file of this user, never what a link leads to,
// and nothing that makes the host's call wait for the other end (a FIFO without a reader).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/recorder.h"
#include "engine/status_queries.h"
#include "kelma.h"
#include "recording/recording_format.h"
#include "test_support/backlog.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace KELMASDK {
namespace {

using namespace std::chrono_literals;
using namespace test_support;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool BacklogHas(const std::string& line) {
  for (const std::string& entry : BacklogLines()) {
    if (entry == line) {
      return true;
    }
  }
  return false;
}

// Runs `call` on a thread of its own and gives its result once it returns. A call still
// waiting after 5 s is let go by `release` (a reader opening the FIFO) and fails the test.
int ReturnsAtOnce(const std::function<int()>& call, const std::function<void()>& release) {
  std::future<int> result = std::async(std::launch::async, call);
  if (result.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "the call waits on the other end of the file";
    release();
  }
  return result.get();
}

// Opens the FIFO for reading, which lets a writer's open return; kept open until the end.
class FifoReader {
 public:
  void Open(const fs::path& path) { fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  ~FifoReader() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

 private:
  int fd_ = -1;
};

class RecordingPathTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    Debug::ClearBackLog();
  }
  void TearDown() override { Debug::ClearBackLog(); }

  fs::path File(const char* name) const { return fs::path(folder.path()) / name; }

  PrivateFolder folder{"kelma-recording-path"};
  FifoReader reader;
};

struct Refused {
  const char* name;
  // Makes what stands at the path; returns the path.
  std::function<fs::path(RecordingPathTest&)> make;
  const char* reason;
};

// Every kind of name that is not a regular file is refused at once, and nothing behind it is
// touched.
TEST_F(RecordingPathTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  int socketFd = -1;
  const std::vector<Refused> cases = {
      {"FIFO without a reader",
       [](RecordingPathTest& t) {
         EXPECT_EQ(mkfifo(t.File("fifo").c_str(), 0600), 0);
         return t.File("fifo");
       },
       "it is a FIFO, not a regular file"},
      {"directory",
       [](RecordingPathTest& t) {
         fs::create_directory(t.File("dir"));
         return t.File("dir");
       },
       "it is a directory, not a regular file"},
      {"device", [](RecordingPathTest&) { return fs::path("/dev/null"); },
       "it is a device, not a regular file"},
      {"socket",
       [&socketFd](RecordingPathTest& t) {
         const fs::path path = t.File("sock");
         socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
         EXPECT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         return path;
       },
       "it is a socket, not a regular file"},
      {"link to a file",
       [](RecordingPathTest& t) {
         WriteAll(t.File("theirs"), "not to be emptied");
         fs::create_symlink(t.File("theirs"), t.File("link"));
         return t.File("link");
       },
       "it is a symbolic link, and links are not followed"},
      {"link to nothing yet",
       [](RecordingPathTest& t) {
         fs::create_symlink(t.File("planted"), t.File("dangling"));
         return t.File("dangling");
       },
       "it is a symbolic link, and links are not followed"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    Debug::ClearBackLog();
    const fs::path path = c.make(*this);
    Recorder recorder;
    EXPECT_EQ(
        ReturnsAtOnce([&] { return recorder.Start(path.string()); }, [&] { reader.Open(path); }),
        -1);
    EXPECT_FALSE(recorder.Active());
    EXPECT_TRUE(BacklogHas("The recording file " + path.string() +
                           " could not be created: " + c.reason + "."))
        << BacklogText();
  }
  if (socketFd >= 0) {
    close(socketFd);
  }
  EXPECT_EQ(ReadAll(File("theirs")), "not to be emptied");
  EXPECT_FALSE(fs::exists(fs::symlink_status(File("planted"))));
}

// A file of another user is left as it is; one of this user is emptied and recorded to.
TEST_F(RecordingPathTest, OnlyAFileOfThisUserIsEmptiedAndRecordedTo) {
  const fs::path mine = File("mine.krec");
  WriteAll(mine, std::string(1000, 'x'));
  Recorder recorder;
  ASSERT_EQ(recorder.Start(mine.string()), 0);
  ASSERT_EQ(recorder.Stop(), 0);
  EXPECT_EQ(ReadAll(mine), recording::EncodeHeader());

  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const fs::path theirs = File("theirs.krec");
  WriteAll(theirs, "someone else's");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(recorder.Start(theirs.string()), -1);
  EXPECT_EQ(ReadAll(theirs), "someone else's");
  EXPECT_TRUE(BacklogHas("The recording file " + theirs.string() +
                         " could not be created: it belongs to another user."))
      << BacklogText();
}

// KELMA_RECORD naming a FIFO: Open, the recording calls and Close all return at once, and the
// seat runs without a recording.
TEST_F(RecordingPathTest, AFifoNamedAtOpenHoldsNothingUp) {
  const fs::path fifo = File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  sim::ControllerSim controller;
  Environment env;
  const std::string port = controller.PortName();
  env.listSerialPorts = [port] { return std::vector<std::string>{port}; };
  env.portFileFolder = [this] { return folder.folder(); };
  env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
  env.recordingPath = [fifo] { return fifo.string(); };
  ClientContext context(std::move(env));
  EXPECT_EQ(ReturnsAtOnce([&] { return Open(context); }, [&] { reader.Open(fifo); }), 0);
  EXPECT_TRUE(controller.WaitForCommand("p80808080;"));
  EXPECT_FALSE(context.recorder.Active());
  EXPECT_EQ(context.recorder.Stop(), -1);
  EXPECT_EQ(ReturnsAtOnce([&] { return context.recorder.Start(fifo.string()); },
                          [&] { reader.Open(fifo); }),
            -1);
  EXPECT_EQ(QueryState(context), Running);
  Close(context);
}

}  // namespace
}  // namespace KELMASDK
