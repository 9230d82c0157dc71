// What the kelmactl test programs share: running kelmactl with a private TMPDIR, reading and
// writing files, the simulator's motion commands, and a known recording.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "controller_sim.h"
#include "engine/client_operations.h"
#include "engine/safety_settings.h"
#include "engine/status_queries.h"
#include "recording/recording_format.h"
#include "run_program.h"
#include "test_support/private_folder.h"
#include "test_support/wait.h"

namespace kelmactl_test {

using KELMASDK::sim::ControllerSim;
using KELMASDK::test_support::PrivateFolder;
namespace recording = KELMASDK::recording;

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The port name as the library takes it, e.g. pts/5.
inline std::string PortOf(const ControllerSim& controller) {
  return controller.SlavePath().substr(std::strlen("/dev/"));
}

// The commands after the start-up ("key;"), with the time each arrived.
struct Motion {
  std::vector<std::string> commands;
  std::vector<std::chrono::steady_clock::time_point> times;
};

inline Motion MotionOf(const ControllerSim& controller) {
  const std::vector<std::string> all = controller.Commands();
  const auto times = controller.CommandTimes();
  Motion motion;
  const auto key = std::find(all.begin(), all.end(), "key;");
  for (auto it = key == all.end() ? all.end() : key + 1; it != all.end(); ++it) {
    motion.commands.push_back(*it);
    motion.times.push_back(times[static_cast<std::size_t>(it - all.begin())]);
  }
  return motion;
}

// A known recording of 4 s at 100 Hz: a roll sweep, origin mode from 1.5 s to 2 s, and the
// seat parked by the watchdog from 2.5 s to 3 s.
inline std::string KnownRecording() {
  std::string bytes = recording::EncodeHeader();
  for (uint32_t i = 0; i < 400; ++i) {
    recording::Record r;
    r.sequence = i;
    r.timeNs = 1'000'000'000LL + 10'000'000LL * i;
    r.flags = recording::kFlagAxisProcessing;
    if (i >= 150 && i < 200) {
      r.flags |= recording::kFlagOriginMode;
    }
    if (i >= 250 && i < 300) {
      r.flags |= recording::kFlagParked;
    }
    r.packet.roll = static_cast<float>(std::sin(i / 40.0));
    r.packet.speedAxis123 = 0.8F;
    r.packet.accelAxis123 = 0.5F;
    for (int a = 0; a < 4; ++a) {
      r.targets[a] = 0.5F + 0.4F * r.packet.roll * (a % 2 == 0 ? 1.0F : -1.0F);
    }
    r.targets[4] = r.targets[5] = 0.01F;
    recording::EncodeRecord(r, bytes);
  }
  return bytes;
}

// kelmactl walks the system's ports (ports --probe, or park when the remembered port failed) only
// inside the test sandbox, whose /dev holds no serial device of the host.
#define REQUIRE_SANDBOX()                                                             \
  if (std::getenv("KELMA_SANDBOX") == nullptr) {                                      \
    GTEST_SKIP() << "walks the system's serial ports: runs in the test sandbox only"; \
  }

class KelmactlTest : public ::testing::Test {
 protected:
  Ran Ctl(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), KELMACTL_PROGRAM);
    env.push_back("TMPDIR=" + folder.Path());
    // The lasting profiles folder, too, is the test's own.
    env.push_back("XDG_CONFIG_HOME=" + (std::filesystem::path(folder.Path()) / "config").string());
    return RunProgram(args, env);
  }

  std::filesystem::path File(const std::string& name) const {
    return std::filesystem::path(folder.Path()) / name;
  }

  struct Folder {
    Folder() : path((std::filesystem::path(temp.folder())).string()) {}
    std::string Path() const { return path; }
    PrivateFolder temp{"kelma-ctl"};
    std::string path;
  } folder;
};

}  // namespace kelmactl_test
