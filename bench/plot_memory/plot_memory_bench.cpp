// kelmactl plot's peak memory and time on a 10-minute and a 60-minute recording (5 ms cycles),
// made here with the recording layer's own encoder. Each plot runs as a child process; its
// peak resident size comes from wait4. The 60-minute plot against the 10-minute one, in the same
// run, is the ratio that tells whether memory grows with the recording's length.
//
//   plot_memory [KELMACTL ...]   (default: the kelmactl of this build)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "test_support/private_folder.h"

namespace {

using namespace KELMASDK::recording;

// A drive of `minutes` at 200 cycles per second: a slow sway and roll, a park of 2 s every 2
// minutes, a gentle resume after it.
void MakeRecording(const std::string& path, int minutes) {
  std::ofstream out(path, std::ios::binary);
  std::string bytes = EncodeHeader();
  const uint32_t records = static_cast<uint32_t>(minutes) * 60 * 200;
  for (uint32_t i = 0; i < records; ++i) {
    Record r;
    r.sequence = i;
    r.timeNs = 1'000'000'000LL + 5'000'000LL * i;
    const uint32_t inCycle = i % (120 * 200);
    r.flags = kFlagAxisProcessing;
    if (inCycle >= 60 * 200 && inCycle < 60 * 200 + 400) {
      r.flags |= kFlagParked;
    } else if (inCycle >= 60 * 200 + 400 && inCycle < 60 * 200 + 600) {
      r.flags |= kFlagGentleResume;
    }
    const double t = static_cast<double>(i) / 200.0;
    r.packet.roll = static_cast<float>(0.6 * std::sin(t / 3.0));
    r.packet.sway = static_cast<float>(0.4 * std::sin(t / 1.7));
    r.packet.speedAxis123 = r.packet.speedAxis4 = 0.8F;
    r.packet.accelAxis123 = r.packet.accelAxis4 = 0.5F;
    for (int a = 0; a < 4; ++a) {
      r.targets[a] = static_cast<float>(0.5 + 0.4 * std::sin(t / (2.0 + a)));
    }
    EncodeRecord(r, bytes);
    if (bytes.size() > (1U << 20)) {
      out << bytes;
      bytes.clear();
    }
  }
  out << bytes;
}

struct Run {
  double peakMiB = 0;
  double seconds = 0;
  int status = -1;
};

Run Plot(const std::string& kelmactl, const std::string& recording, const std::string& svg) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execl(kelmactl.c_str(), kelmactl.c_str(), "plot", recording.c_str(), "-o", svg.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  struct rusage usage {};
  int status = 0;
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs;
  for (int i = 1; i < argc; ++i) {
    programs.emplace_back(argv[i]);
  }
  if (programs.empty()) {
    programs.emplace_back(KELMACTL_PROGRAM);
  }
  KELMASDK::test_support::PrivateFolder folder("kelma-plot-bench");
  const std::string dir = folder.path() + "/";
  for (const int minutes : {10, 60}) {
    MakeRecording(dir + std::to_string(minutes) + ".krec", minutes);
  }
  std::printf("%-60s %8s %12s %10s %10s\n", "kelmactl", "minutes", "file MiB", "peak MiB",
              "time s");
  for (const std::string& program : programs) {
    Run runs[2];
    for (int k = 0; k < 2; ++k) {
      const int minutes = k == 0 ? 10 : 60;
      const std::string recording = dir + std::to_string(minutes) + ".krec";
      runs[k] = Plot(program, recording, dir + "out.svg");
      const double fileMiB =
          static_cast<double>(std::filesystem::file_size(recording)) / (1024.0 * 1024.0);
      std::printf("%-60s %8d %12.1f %10.1f %10.2f%s\n", program.c_str(), minutes, fileMiB,
                  runs[k].peakMiB, runs[k].seconds, runs[k].status == 0 ? "" : "  FAILED");
    }
    std::printf("%-60s peak memory 60 min / 10 min: %.2f (goal at most 1.2); time: %.2f\n",
                program.c_str(), runs[1].peakMiB / runs[0].peakMiB,
                runs[1].seconds / runs[0].seconds);
  }
  return 0;
}
