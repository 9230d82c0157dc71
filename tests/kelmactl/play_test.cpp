// kelmactl play end to end, one case per game, in a network namespace of its own with the
// controller simulator: kelmactl simulate --game sends its drive, play decodes and cues it. The
// datagrams come back to the test through play's --forward, stamped as play handled them; from
// them the test knows what play wrote and when, and checks the seat's cueing pose against the
// scipy reference, the position commands on the wire against the recording, the park within the
// host time-out + 20 ms of the last driving datagram and the gentle resume after it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "kelma_games.h"
#include "kelmactl_test_support.h"
#include "protocol/wire_format.h"

namespace kelmactl_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kelma_games::Game;

#if KELMACTL_TIMING_CHECKS
constexpr auto kParkSlack = 20ms;
#else
constexpr auto kParkSlack = 100ms;  // the sanitizers slow every step down
#endif
constexpr int kHostTimeoutMs = 250;
constexpr const char* kOriginSpeed = "a661AFFFF;";

// A loopback socket of the test that stamps every datagram as it arrives.
class Catcher {
 public:
  struct Datagram {
    Clock::time_point at;
    std::vector<unsigned char> bytes;
  };
  Catcher() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in);
    socklen_t length = sizeof in;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length);
    port_ = ntohs(in.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Catcher() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t Port() const { return port_; }
  std::vector<Datagram> Take() {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return datagrams_.size();
  }

 private:
  void Run() {
    std::vector<unsigned char> buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) {
        continue;
      }
      const ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
      if (got >= 0) {
        const auto at = Clock::now();
        std::lock_guard lock(mutex_);
        datagrams_.push_back({at, {buffer.begin(), buffer.begin() + got}});
      }
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Datagram> datagrams_;
};

double Seconds(Clock::time_point t, Clock::time_point zero) {
  return std::chrono::duration<double>(t - zero).count();
}

struct Written {
  Clock::time_point at;
  kelma_telemetry telemetry;
};

class PlayTest : public KelmactlTest, public ::testing::WithParamInterface<Game> {};

TEST_P(PlayTest, SimulatedDriveCuesTheSeatParksInThePauseAndResumesGently) {
  if (std::getenv("KELMA_NETNS") == nullptr) {
    GTEST_SKIP() << "binds the games' ports: runs in a network namespace of its own only";
  }
  const kelma_games::GameInfo& info = kelma_games::InfoOf(GetParam());
  ControllerSim controller;
  Catcher catcher;
  const std::filesystem::path record = File("play.kelma");
  Running play({KELMACTL_PROGRAM, "play", "--game", info.name, "--port", PortOf(controller),
                "--forward", "127.0.0.1:" + std::to_string(catcher.Port()), "--record",
                record.string(), "--host-timeout", std::to_string(kHostTimeoutMs)},
               {"TMPDIR=" + folder.Path()});
  ASSERT_TRUE(play.WaitForOutput("listening for")) << play.Out();
  ASSERT_TRUE(controller.WaitForCommand("key;"));
  // The seat starts parked: nothing has been written yet.
  ASSERT_TRUE(controller.WaitForCommand("pFF000080;"));
  const Ran sent = Ctl({"simulate", "--game", info.name});
  ASSERT_EQ(sent.code, 0) << sent.err;
  const std::size_t count = std::stoul(sent.out.substr(sent.out.find("sent ") + 5));
  // Every datagram reaches the forward target; then play ends with the software stop.
  const auto until = Clock::now() + 5s;
  while (catcher.Count() < count && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  const Clock::time_point interrupted = Clock::now();
  const Ran ended = play.Interrupt();
  EXPECT_EQ(ended.code, 0) << ended.err;
  const auto datagrams = catcher.Take();
  ASSERT_EQ(datagrams.size(), count);
  EXPECT_NE(ended.out.find("received " + std::to_string(count) + " datagrams"), std::string::npos)
      << ended.out;
  EXPECT_NE(ended.out.find(" 0 bad,"), std::string::npos) << ended.out;

  // What play wrote, decoded by the test's own decoder from the forwarded bytes.
  kelma_games::Decoder decoder(GetParam());
  std::vector<Written> written;
  Clock::time_point lastBeforePause{}, resumed{};
  const Clock::time_point start = datagrams.front().at;
  for (const auto& d : datagrams) {
    kelma_telemetry t{};
    if (decoder.Decode(d.bytes.data(), d.bytes.size(), t) == kelma_games::Outcome::kDriving) {
      written.push_back({d.at, t});
      // The pause is from 11 s to 12.5 s of the drive.
      const double s = Seconds(d.at, start);
      if (s < 11.2) {
        lastBeforePause = d.at;
      } else if (resumed == Clock::time_point{} && s > 12.0) {
        resumed = d.at;
      }
    }
  }
  ASSERT_FALSE(written.empty());
  ASSERT_NE(resumed, Clock::time_point{});

  // The drive in kelma's frame: launch, braking, the left-hand corner.
  auto at = [&](double s) {
    const auto it = std::find_if(written.begin(), written.end(),
                                 [&](const Written& w) { return Seconds(w.at, start) >= s; });
    return it->telemetry;
  };
  EXPECT_NEAR(at(0.5).accelX, 0.0, 0.05);
  EXPECT_NEAR(at(2.5).accelX, 3.0, 0.05);
  EXPECT_NEAR(at(4.5).accelX, -4.5, 0.05);
  EXPECT_NEAR(at(8.0).accelY, 2.25, 0.05);
  EXPECT_NEAR(at(8.0).rateYaw, 0.5, 0.01);

  // The recording: every cycle's targets are the position command it put on the wire (the
  // origin's in a parked cycle).
  const auto read = recording::ReadRecording(ReadAll(record));
  ASSERT_NE(read.status, recording::ReadStatus::Unreadable) << read.message;
  std::vector<std::string> recorded, wire;
  for (const auto& r : read.records) {
    if (r.timeNs >= interrupted.time_since_epoch().count()) {
      break;  // Ctrl-C's own park
    }
    // A parked cycle (and origin mode) sends the origin in place of what it computed.
    const bool origin = (r.flags & (recording::kFlagParked | recording::kFlagOriginMode)) != 0;
    recorded.push_back(origin ? "pFF000080;"
                              : KELMASDK::PositionCommand4(r.targets[0], r.targets[1], r.targets[2],
                                                           r.targets[3]));
  }
  const Motion motion = MotionOf(controller);
  std::vector<Clock::time_point> wireTimes;
  for (std::size_t i = 0; i < motion.commands.size(); ++i) {
    if (motion.commands[i][0] == 'p') {
      wire.push_back(motion.commands[i]);
      wireTimes.push_back(motion.times[i]);
    }
  }
  ASSERT_GE(wire.size(), recorded.size());
  const auto mismatch = std::mismatch(recorded.begin(), recorded.end(), wire.begin());
  EXPECT_EQ(mismatch.first, recorded.end())
      << "cycle " << (mismatch.first - recorded.begin()) << " of " << recorded.size() << ": "
      << *mismatch.first << " recorded, " << *mismatch.second << " on the wire; " << wire.size()
      << " on the wire";

  // The cueing pose of the cycles from the first write to the park, against the reference.
  const int64_t zeroNs = written.front().at.time_since_epoch().count();
  std::ofstream out(File("reference.txt"));
  for (const Written& w : written) {
    if (w.at > lastBeforePause) {
      break;
    }
    const kelma_telemetry& t = w.telemetry;
    out << "W " << (w.at.time_since_epoch().count() - zeroNs) * 1e-9 << " " << t.accelX << " "
        << t.accelY << " " << t.accelZ << " " << t.rateRoll << " " << t.ratePitch << " "
        << t.rateYaw << " " << t.attitudeRoll << " " << t.attitudePitch << "\n";
  }
  bool began = false;
  for (const auto& r : read.records) {
    if ((r.flags & recording::kFlagCueing) != 0 && r.timeNs > zeroNs) {
      began = true;
    }
    if (!began) {
      continue;
    }
    if ((r.flags & recording::kFlagParked) != 0 || (r.flags & recording::kFlagCueing) == 0) {
      break;
    }
    out << "P " << (r.timeNs - zeroNs) * 1e-9;
    for (float v : r.cueingPose) {
      out << " " << v;
    }
    out << "\n";
  }
  out.close();
  const Ran reference = RunProgram(
      {"/usr/bin/python3", PLAY_REFERENCE_SCRIPT, File("reference.txt").string(), "0.01"});
  EXPECT_EQ(reference.code, 0) << reference.out << reference.err;
  std::cout << reference.out;

  // The pause parks within the host time-out + 20 ms of the last driving datagram.
  std::size_t park = 0;
  while (park < motion.times.size() &&
         (motion.times[park] <= lastBeforePause || motion.commands[park] != kOriginSpeed)) {
    ++park;
  }
  ASSERT_LT(park, motion.times.size());
  const auto parkedAfter = motion.times[park] - lastBeforePause;
  EXPECT_GE(parkedAfter, std::chrono::milliseconds(kHostTimeoutMs));
  EXPECT_LE(parkedAfter, std::chrono::milliseconds(kHostTimeoutMs) + kParkSlack)
      << std::chrono::duration<double, std::milli>(parkedAfter).count() << " ms";
  // Driving again resumes gently: origin speed for one second, then the seat's own.
  int gentle = 0;
  for (const auto& r : read.records) {
    if (r.timeNs > resumed.time_since_epoch().count() &&
        (r.flags & recording::kFlagGentleResume) != 0) {
      ++gentle;
    }
  }
  EXPECT_GT(gentle, 0);
  for (std::size_t i = 0; i < motion.commands.size(); ++i) {
    if (motion.times[i] > resumed && motion.times[i] < resumed + 900ms) {
      EXPECT_TRUE(motion.commands[i][0] == 'p' || motion.commands[i] == kOriginSpeed)
          << motion.commands[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Games, PlayTest,
                         ::testing::Values(Game::kForza, Game::kF1, Game::kDirt, Game::kBeamNG,
                                           Game::kLiveForSpeed, Game::kXPlane),
                         [](const ::testing::TestParamInfo<Game>& param) {
                           return std::string(kelma_games::InfoOf(param.param).name);
                         });

}  // namespace
}  // namespace kelmactl_test
