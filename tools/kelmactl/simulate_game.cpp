#include "simulate_game.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "commands.h"
#include "console.h"
#include "game_drive.h"
#include "kelma_games.h"
#include "udp_socket.h"

namespace kelmactl {
namespace {

using kelma_games::Game;
constexpr double kG = 9.80665;

// A datagram filled at byte offsets, little-endian.
class Datagram {
 public:
  explicit Datagram(std::size_t size) : bytes(size, 0) {}
  Datagram& U32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    return *this;
  }
  Datagram& F32(std::size_t at, double v) {
    const float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return U32(at, bits);
  }
  Datagram& U16(std::size_t at, uint16_t v) {
    bytes[at] = static_cast<unsigned char>(v);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8);
    return *this;
  }
  Datagram& U8(std::size_t at, uint8_t v) {
    bytes[at] = v;
    return *this;
  }
  Datagram& Text(std::size_t at, const char* text) {
    std::memcpy(bytes.data() + at, text, std::strlen(text));
    return *this;
  }
  std::vector<unsigned char> bytes;
};

// Forza Dash (311 bytes): X right, Y up, Z forward, rotations by the left-hand rule.
std::vector<Datagram> Forza(const DriveSample& s, double t) {
  Datagram d(311);
  d.U32(0, s.paused ? 0 : 1).U32(4, static_cast<uint32_t>(t * 1000));
  d.F32(8, 7000).F32(12, 900).F32(16, 900 + 400 * s.speed);
  d.F32(20, -s.accelY).F32(24, 0).F32(28, s.accelX);
  d.F32(40, s.speed);
  d.F32(48, -s.rateYaw);
  d.F32(56, -s.heading);
  d.F32(244, s.speed);
  return {d};
}

void F1Header(Datagram& d, uint8_t id, double t, uint32_t frame) {
  d.U16(0, 2025).U8(2, 25).U8(3, 1).U8(4, 0).U8(5, 1).U8(6, id);
  d.U32(7, 0x4b454c4d).U32(11, 0x41000001).F32(15, t).U32(19, frame).U32(23, frame);
  d.U8(27, 0).U8(28, 255);
}

// F1 25: the extended motion packet, then the motion packet, and the session's pause at 2 Hz.
std::vector<Datagram> F1(const DriveSample& s, double t, uint32_t frame, bool session) {
  std::vector<Datagram> out;
  if (session) {
    Datagram d(753);
    F1Header(d, 1, t, frame);
    d.U8(43, s.paused ? 1 : 0);
    out.push_back(d);
  }
  Datagram ex(273);
  F1Header(ex, 13, t, frame);
  ex.F32(169, s.speed).F32(177, -s.rateYaw);
  out.push_back(ex);
  Datagram motion(29 + 22 * 60);
  F1Header(motion, 0, t, frame);
  motion.F32(29 + 36, -s.accelY / kG).F32(29 + 40, s.accelX / kG).F32(29 + 48, s.heading);
  out.push_back(motion);
  return out;
}

// DiRT extradata 3: forward and right vectors of a Y-up world (X right, Z forward at heading 0).
std::vector<Datagram> Dirt(const DriveSample& s, double t, double& pausedAt) {
  if (s.paused && pausedAt < 0) {
    pausedAt = t;
  }
  const double time = s.paused ? pausedAt : t;  // the game repeats its datagram while paused
  Datagram d(264);
  d.F32(0, time).F32(4, time).F32(7 * 4, s.speed);
  d.F32(11 * 4, std::cos(s.heading)).F32(13 * 4, std::sin(s.heading));
  d.F32(14 * 4, -std::sin(s.heading)).F32(16 * 4, std::cos(s.heading));
  d.F32(34 * 4, -s.accelY / kG).F32(35 * 4, s.accelX / kG);
  d.F32(33 * 4, 2).F32(37 * 4, 300);
  return {d};
}

// BeamNG MotionSim: vehicle X right, Y forward, Z up.
std::vector<Datagram> BeamNG(const DriveSample& s) {
  if (s.paused) {
    return {};  // the game sends nothing while paused
  }
  Datagram d(88);
  d.Text(0, "BNG1");
  d.F32(16, -std::sin(s.heading) * s.speed).F32(20, std::cos(s.heading) * s.speed);
  d.F32(28, -s.accelY).F32(32, s.accelX);
  d.F32(48, 1);
  d.F32(64 + 8, s.rateYaw);
  return {d};
}

// Live for Speed OutSim, the basic packet: world X, Y on the ground, Z up.
std::vector<Datagram> Lfs(const DriveSample& s, double t) {
  if (s.paused) {
    return {};
  }
  const double h = s.heading;
  const double fwd[2] = {-std::sin(h), std::cos(h)}, right[2] = {std::cos(h), std::sin(h)};
  Datagram d(64);
  d.U32(0, static_cast<uint32_t>(t * 1000));
  d.F32(12, s.rateYaw).F32(16, h);
  d.F32(28, s.accelX * fwd[0] - s.accelY * right[0]);
  d.F32(32, s.accelX * fwd[1] - s.accelY * right[1]);
  d.F32(40, s.speed * fwd[0]).F32(44, s.speed * fwd[1]);
  return {d};
}

// X-Plane DATA: rows 4 (g-loads), 16 (angular velocities), 17 (attitude), level.
std::vector<Datagram> XPlane(const DriveSample& s) {
  if (s.paused) {
    return {};
  }
  Datagram d(5 + 3 * 36);
  d.Text(0, "DATA").U8(4, '*');
  d.U32(5, 4).F32(5 + 4 + 16, 1.0).F32(5 + 4 + 20, s.accelX / kG).F32(5 + 4 + 24, -s.accelY / kG);
  d.U32(41, 16).F32(41 + 4 + 8, -s.rateYaw);
  d.U32(77, 17).F32(77 + 4 + 8, std::fmod(90.0 - s.heading * 57.29577951308232 + 360.0, 360.0));
  return {d};
}

}  // namespace

int SimulateGame(const std::string& name, Arguments& args) {
  const std::optional<Game> game = kelma_games::GameNamed(name);
  if (!game) {
    throw UsageError("--game names a game of kelmactl play --help, not \"" + name + "\"");
  }
  const kelma_games::GameInfo& info = kelma_games::InfoOf(*game);
  uint16_t port = info.port;
  if (auto to = args.Option("--to")) {
    char* end = nullptr;
    const long number = std::strtol(to->c_str(), &end, 10);
    if (to->empty() || *end != '\0' || number < 1 || number > 65535) {
      throw UsageError("--to is a UDP port of 1 to 65535");
    }
    port = static_cast<uint16_t>(number);
  }
  const double rate = args.PositiveNumber("--rate").value_or(60.0);
  const bool loop = args.Flag("--loop");
  args.Done();
  if (rate > 2000) {
    throw UsageError("--rate is at most 2000 datagrams a second");
  }
  UdpSocket socket;
  std::string why;
  if (!socket.OpenSender(why)) {
    throw Failure("no UDP socket: " + why);
  }
  CatchInterrupt();
  const UdpAddress target{kLoopback, port};
  std::cout << "sending a drive as " << info.title << " to " << ToText(target) << " at " << rate
            << " Hz: standing, a launch, braking, a long left-hand corner, a pause, driving on"
            << (loop ? " (again and again until Ctrl-C)" : "") << "\n"
            << std::flush;
  using Clock = std::chrono::steady_clock;
  uint64_t sent = 0;
  do {
    const auto start = Clock::now();
    double pausedAt = -1;
    for (uint32_t tick = 0;; ++tick) {
      const double t = tick / rate;
      if (t > kDriveEnd || Interrupted()) {
        break;
      }
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)));
      const DriveSample s = DriveAt(t);
      std::vector<Datagram> datagrams;
      switch (*game) {
        case Game::kForza:
          datagrams = Forza(s, t);
          break;
        case Game::kF1:
          datagrams = F1(s, t, tick, tick % static_cast<uint32_t>(std::max(1.0, rate / 2)) == 0);
          break;
        case Game::kDirt:
          datagrams = Dirt(s, t, pausedAt);
          break;
        case Game::kBeamNG:
          datagrams = BeamNG(s);
          break;
        case Game::kLiveForSpeed:
          datagrams = Lfs(s, t);
          break;
        case Game::kXPlane:
          datagrams = XPlane(s);
          break;
      }
      if (!s.paused) {
        pausedAt = -1;
      }
      for (const Datagram& d : datagrams) {
        if (socket.Send(d.bytes.data(), d.bytes.size(), target, why)) {
          ++sent;
        }
      }
    }
  } while (loop && !Interrupted());
  std::cout << "sent " << sent << " datagrams\n";
  return kExitOk;
}

}  // namespace kelmactl
