// kelmactl play's forwarding and its bad input, in a network namespace of its own with the
// controller simulator: 60,000 datagrams at 1 kHz reach two forward targets byte for byte, none
// lost, while the seat runs; a flood of 100,000 datagrams a second of bad, foreign and valid
// datagrams leaves play running and the seat fed only with the valid ones of the first host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "kelmactl_test_support.h"
#include "test_support/wait.h"

namespace kelmactl_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

int BoundSocket(uint32_t ip, uint16_t port = 0) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int size = 16 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(ip);
  in.sin_port = htons(port);
  bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
  return fd;
}

uint16_t PortOfSocket(int fd) {
  sockaddr_in in{};
  socklen_t length = sizeof in;
  getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
  return ntohs(in.sin_port);
}

void SendTo(int fd, const Bytes& bytes, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// A socket of the test on loopback that keeps every datagram it gets.
class Catcher {
 public:
  Catcher() : fd_(BoundSocket(INADDR_LOOPBACK)), thread_([this] { Run(); }) {}
  ~Catcher() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t Port() const { return PortOfSocket(fd_); }
  std::vector<Bytes> Take() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return got_.size();
  }

 private:
  void Run() {
    Bytes buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
          std::lock_guard lock(mutex_);
          got_.emplace_back(buffer.begin(), buffer.begin() + n);
        }
      }
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Bytes> got_;
  std::thread thread_;
};

// A Forza Sled datagram (232 bytes): IsRaceOn, the timestamp, forward acceleration (Z) at 28.
Bytes Forza(uint32_t stamp, float forward, std::size_t size = 232) {
  Bytes b(size, 0);
  b[0] = 1;
  std::memcpy(&b[4], &stamp, 4);
  std::memcpy(&b[28], &forward, 4);
  return b;
}

// An F1 25 motion packet: another game.
Bytes F1Motion() {
  Bytes b(1349, 0);
  const uint16_t format = 2025;
  std::memcpy(&b[0], &format, 2);
  return b;
}

void WaitForCount(Catcher& catcher, std::size_t count, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (catcher.Count() < count && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
}

class PlayInputTest : public KelmactlTest {
 protected:
  void SetUp() override {
    if (std::getenv("KELMA_NETNS") == nullptr) {
      GTEST_SKIP() << "binds UDP ports: runs in a network namespace of its own only";
    }
  }
};

TEST_F(PlayInputTest, SixtyThousandDatagramsAtOneKilohertzReachTwoTargetsByteForByte) {
  ControllerSim controller;
  Catcher first, second;
  constexpr uint16_t kListen = 40100;
  Running play(
      {KELMACTL_PROGRAM, "play", "--game", "forza", "--listen", std::to_string(kListen), "--port",
       PortOf(controller), "--forward", "127.0.0.1:" + std::to_string(first.Port()), "--forward",
       "localhost:" + std::to_string(second.Port())},
      {"TMPDIR=" + folder.Path()});
  ASSERT_TRUE(play.WaitForOutput("listening for")) << play.Out();
  ASSERT_TRUE(controller.WaitForCommand("key;"));
  const int sender = BoundSocket(INADDR_LOOPBACK);
  constexpr uint32_t kCount = 60000;
  std::vector<Bytes> sent;
  sent.reserve(kCount);
  const std::size_t before = controller.CommandCount();
  const auto start = Clock::now();
  for (uint32_t i = 0; i < kCount; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(1000) * i);
    sent.push_back(Forza(i, 1.0f + 0.5f * std::sin(i * 0.001f)));
    SendTo(sender, sent.back(), kListen);
  }
  const std::size_t during = controller.CommandCount() - before;
  close(sender);
  WaitForCount(first, kCount, 10s);
  WaitForCount(second, kCount, 10s);
  const Ran ended = play.Interrupt();
  EXPECT_EQ(ended.code, 0) << ended.err;
  for (Catcher* catcher : {&first, &second}) {
    const std::vector<Bytes> got = catcher->Take();
    ASSERT_EQ(got.size(), kCount);
    EXPECT_TRUE(got == sent) << "the datagrams differ or came out of order";
  }
  EXPECT_NE(ended.out.find("received 60000 datagrams: 60000 drove the seat"), std::string::npos)
      << ended.out;
  EXPECT_NE(ended.out.find("120000 forwarded (0 failed)"), std::string::npos) << ended.out;
  // The seat ran its cycles all the while (about 180 a second, each with a position command).
  EXPECT_GT(during, 60u * 100u);
}

TEST_F(PlayInputTest, AFloodOfBadForeignAndOtherHostsDatagramsNeverReachesTheSeat) {
  ControllerSim controller;
  Catcher forwarded;
  constexpr uint16_t kListen = 40200;
  const int closedPortSocket = BoundSocket(INADDR_LOOPBACK);
  const uint16_t closedPort = PortOfSocket(closedPortSocket);
  close(closedPortSocket);  // nobody listens there: the datagrams are refused
  const std::filesystem::path record = File("flood.kelma");
  Running play(
      {KELMACTL_PROGRAM, "play", "--listen", std::to_string(kListen), "--port", PortOf(controller),
       "--record", record.string(), "--forward", "127.0.0.1:" + std::to_string(forwarded.Port()),
       "--forward", "127.0.0.1:" + std::to_string(closedPort)},
      {"TMPDIR=" + folder.Path()});
  ASSERT_TRUE(play.WaitForOutput("listening for")) << play.Out();
  ASSERT_TRUE(controller.WaitForCommand("key;"));
  const int game = BoundSocket(INADDR_LOOPBACK);
  const int otherHost = BoundSocket(0x7f000002);  // 127.0.0.2: another host than the game's
  for (uint32_t i = 0; i < 200; ++i) {
    SendTo(game, Forza(i, 2.0f), kListen);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(play.WaitForOutput("recognised Forza")) << play.Out();
  // 100,000 datagrams in one second.
  std::mt19937 random(7);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::size_t sent = 200;  // what the forward target gets at most
  const auto start = Clock::now();
  for (uint32_t i = 0; i < 100000; ++i) {
    if (i % 100 == 0) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(10) * i);
    }
    Bytes b;
    switch (i % 20) {
      case 0:
      case 1:
        b = F1Motion();  // another game
        break;
      case 2:
        b = Forza(i, 900.0f);  // from another host
        SendTo(otherHost, b, kListen);
        ++sent;
        continue;
      case 3:
        b = Forza(i, nan);
        break;
      case 4:
        b = Forza(i, 2.0f, 200);  // truncated
        break;
      case 5:
      case 6:
      case 7:
        b.resize(std::uniform_int_distribution<int>(0, 1500)(random));
        // Random bytes of a Forza size are a Forza datagram (with odd, finite values): keep
        // them off those sizes, so that only the valid datagrams may drive the seat.
        if (b.size() == 232 || b.size() == 311 || b.size() == 324 || b.size() == 331) {
          b.push_back(0);
        }
        for (auto& c : b) {
          c = static_cast<unsigned char>(random());
        }
        break;
      case 8:
        b = Forza(i, 2.0f, 233);  // long
        break;
      default:
        b = Forza(i, 2.0f);
    }
    SendTo(game, b, kListen);
    ++sent;
  }
  // The end: a valid datagram of its own, which shows that play still reads; sent again until
  // it comes back (a flood fills the socket's buffer, and the system drops what does not fit).
  const auto until = Clock::now() + 10s;
  bool last = false;
  while (!last && Clock::now() < until) {
    SendTo(game, Forza(999999, 1.0f), kListen);
    ++sent;
    for (const Bytes& b : forwarded.Take()) {
      uint32_t stamp = 0;
      if (b.size() == 232) {
        std::memcpy(&stamp, &b[4], 4);
      }
      last = last || stamp == 999999;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(last) << "play stopped reading";
  EXPECT_LE(forwarded.Count(), sent);
  close(game);
  close(otherHost);
  const Ran ended = play.Interrupt();
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_NE(ended.out.find("sends too; only Forza"), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("datagrams from 127.0.0.2 are ignored"), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("wrong size"), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("bad value"), std::string::npos) << ended.out;
  // Each kind of bad input is told once.
  EXPECT_EQ(Count(ended.out, "bad value for"), 1u) << ended.out;
  // Every cycle's telemetry is one the first host's valid datagrams carried: no jump.
  const auto read = recording::ReadRecording(ReadAll(record));
  ASSERT_NE(read.status, recording::ReadStatus::Unreadable) << read.message;
  std::size_t cued = 0;
  for (const auto& r : read.records) {
    if ((r.flags & recording::kFlagCueing) != 0) {
      ++cued;
      EXPECT_TRUE(r.telemetry[0] == 2.0f || r.telemetry[0] == 1.0f || r.telemetry[0] == 0.0f)
          << r.telemetry[0];
      for (int c = 1; c < 8; ++c) {
        EXPECT_EQ(r.telemetry[c], 0.0f);
      }
    }
  }
  EXPECT_GT(cued, 50u);
}

TEST_F(PlayInputTest, TheGamesProfileIsTakenByItsNameAndCtrlCStopsTheSeat) {
  ControllerSim controller;
  const std::filesystem::path profiles = File("Travenor/profiles");
  std::filesystem::create_directories(profiles);
  const Ran made = Ctl({"profile", "new", (profiles / "forza.json").string()});
  ASSERT_EQ(made.code, 0) << made.err;
  constexpr uint16_t kListen = 40400;
  const std::filesystem::path record = File("profile.kelma");
  Running play({KELMACTL_PROGRAM, "play", "--game", "forza", "--listen", std::to_string(kListen),
                "--port", PortOf(controller), "--record", record.string()},
               {"TMPDIR=" + folder.Path()});
  ASSERT_TRUE(play.WaitForOutput("forza.json is active")) << play.Out();
  ASSERT_TRUE(controller.WaitForCommand("key;"));
  const int game = BoundSocket(INADDR_LOOPBACK);
  for (uint32_t i = 0; i < 500; ++i) {
    SendTo(game, Forza(i, 3.0f), kListen);
    std::this_thread::sleep_for(1ms);
  }
  close(game);
  // Moving: a position command away from the centre and the origin.
  ASSERT_TRUE(KELMASDK::test_support::WaitFor([&] {
    for (const std::string& c : controller.Commands()) {
      if (c[0] == 'p' && c != "p80808080;" && c != "pFF000080;") {
        return true;
      }
    }
    return false;
  }));
  const std::size_t before = controller.CommandCount();
  const Ran ended = play.Interrupt();
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_NE(ended.out.find("stopping the seat (the software stop)"), std::string::npos)
      << ended.out;
  EXPECT_NE(ended.out.find("the seat holds at its origin; closed"), std::string::npos) << ended.out;
  // Ctrl-C's stop reached the origin before the seat closed.
  const std::vector<std::string> all = controller.Commands();
  const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before),
                                       all.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "pFF000080;"), after.end());
  const auto read = recording::ReadRecording(ReadAll(record));
  ASSERT_NE(read.status, recording::ReadStatus::Unreadable) << read.message;
  const bool profiled = std::any_of(read.records.begin(), read.records.end(), [](const auto& r) {
    return (r.flags & recording::kFlagProfile) != 0 && r.profile != 0;
  });
  EXPECT_TRUE(profiled);
}

// A crash in the game (900 m/s^2 for a moment, valid telemetry) would throw the rig: play drives
// the seat with the safety limiter on, so the recording shows it cutting, and no position
// command moves an actuator further in one cycle than the limiter's jump limit allows.
TEST_F(PlayInputTest, ACrashInTheGameIsCutByTheSafetyLimiter) {
  ControllerSim controller;
  constexpr uint16_t kListen = 40500;
  const std::filesystem::path record = File("crash.kelma");
  Running play({KELMACTL_PROGRAM, "play", "--game", "forza", "--listen", std::to_string(kListen),
                "--port", PortOf(controller), "--record", record.string()},
               {"TMPDIR=" + folder.Path()});
  ASSERT_TRUE(play.WaitForOutput("listening for")) << play.Out();
  ASSERT_TRUE(controller.WaitForCommand("key;"));
  const int game = BoundSocket(INADDR_LOOPBACK);
  // A standing car until the cues reach the wire (the centre's command), then the crash.
  uint32_t stamp = 0;
  const auto centred = [&] {
    const std::vector<std::string> all = controller.Commands();
    return std::find(all.begin(), all.end(), "p80808080;") != all.end();
  };
  const auto until = Clock::now() + 20s;
  while (!centred() && Clock::now() < until) {
    SendTo(game, Forza(stamp++, 0.0f), kListen);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(centred()) << play.Out();
  for (uint32_t i = 0; i < 400; ++i) {
    SendTo(game, Forza(stamp++, i < 30 ? 900.0f : 0.0f), kListen);
    std::this_thread::sleep_for(1ms);
  }
  close(game);
  const Ran ended = play.Interrupt();
  EXPECT_EQ(ended.code, 0) << ended.err;
  const auto read = recording::ReadRecording(ReadAll(record));
  ASSERT_NE(read.status, recording::ReadStatus::Unreadable) << read.message;
  const bool cut = std::any_of(read.records.begin(), read.records.end(), [](const auto& r) {
    return (r.flags & recording::kFlagSafetyCut) != 0;
  });
  EXPECT_TRUE(cut);
  // The documented jump limit of the six-actuator defaults until the four-axis simulator's model
  // is known, and of the four-actuator ones after: 0.05 of the range in one cycle, plus one
  // encoding step of the command's two hexadecimal digits.
  std::vector<int> last;
  for (const std::string& c : controller.Commands()) {
    if (c.size() != 10 || c[0] != 'p' || c == "pFF000080;") {
      last.clear();  // origin commands (the start-up's, the park's) are the library's own
      continue;
    }
    std::vector<int> now;
    for (int a = 0; a < 4; ++a) {
      now.push_back(std::stoi(c.substr(1 + 2 * a, 2), nullptr, 16));
    }
    if (!last.empty()) {
      for (int a = 0; a < 4; ++a) {
        EXPECT_LE(std::abs(now[a] - last[a]), 0.05 * 255 + 1.5) << c;
      }
    }
    last = now;
  }
}

TEST_F(PlayInputTest, ATargetThatIsNoAddressOrPlaysOwnPortIsRefused) {
  const Ran unknown = Ctl({"play", "--forward", "no-such-host.invalid:5000"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("is not known"), std::string::npos) << unknown.err;
  const Ran loop = Ctl({"play", "--listen", "40300", "--forward", "127.0.0.1:40300"});
  EXPECT_EQ(loop.code, 2);
  EXPECT_NE(loop.err.find("is the port play listens on"), std::string::npos) << loop.err;
  const Ran noPort = Ctl({"play", "--forward", "127.0.0.1"});
  EXPECT_EQ(noPort.code, 2);
  EXPECT_NE(noPort.err.find("is not HOST:PORT"), std::string::npos) << noPort.err;
}

}  // namespace
}  // namespace kelmactl_test
