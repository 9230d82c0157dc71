// channel_cost: what the local channel costs the seat. One seat (public interface) on the
// controller simulator, written by a 1 kHz host; rounds alternate between the channel off and
// the channel on with five clients reading every report and one that never reads (dropped after
// 3 s, so each round also carries a stalled client for its first 3 s). Per phase: cycles a
// second (position commands the simulator received) and the cost of each kelma_seat_write.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "host_drive.h"
#include "kelma.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 5;

// A client that reads every report as it comes and counts them.
class Reader {
 public:
  explicit Reader(const char* name) : channel_(kelma_channel_open(name, nullptr, 0)) {
    if (channel_ == nullptr) {
      std::fprintf(stderr, "the channel did not open\n");
      std::exit(1);
    }
    thread_ = std::thread([this] {
      std::vector<kelma_cycle_report> reports(256);
      while (run_) {
        reports[0].size = sizeof(kelma_cycle_report);
        const int n = kelma_channel_read_cycles(channel_, reports.data(), 256);
        for (int i = 0; i < n; ++i) {
          lost_ += reports[static_cast<std::size_t>(i)].lost;
        }
        got_ += n > 0 ? n : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Reader() {
    run_ = false;
    thread_.join();
    kelma_channel_close(channel_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  long Got() const { return got_; }
  long Lost() const { return lost_; }

 private:
  kelma_channel* channel_;
  std::atomic<bool> run_{true};
  std::atomic<long> got_{0};
  std::atomic<long> lost_{0};
  std::thread thread_;
};

struct Phase : kelma_bench::DrivePhase {
  long reports = 0;
  long lost = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("channel-cost-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "runtime");
  std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  setenv("TMPDIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
  KELMASDK::sim::ControllerSim controller;
  kelma_seat* seat = kelma_seat_create();
  const std::string port = controller.SlavePath().substr(std::string("/dev/").size());
  kelma_seat_select_port(seat, port.c_str());
  if (kelma_seat_open(seat) != 0 || kelma_seat_wait_ready(seat, 20000) != 1) {
    std::fprintf(stderr, "the seat did not get ready\n");
    return 1;
  }
  Phase off;
  Phase on;
  for (int round = 0; round < 4; ++round) {
    kelma_bench::Drive(seat, controller, seconds, off);
    if (kelma_seat_set_local_channel(seat, "bench") != 0) {
      std::fprintf(stderr, "the channel did not open\n");
      return 1;
    }
    const int stalled = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "runtime" / "kelma" / "bench.sock").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address);
    {
      std::vector<std::unique_ptr<Reader>> readers;
      for (int i = 0; i < kClients; ++i) {
        readers.push_back(std::make_unique<Reader>("bench"));
      }
      kelma_bench::Drive(seat, controller, seconds, on);
      for (const auto& reader : readers) {
        on.reports += reader->Got();
        on.lost += reader->Lost();
      }
    }
    close(stalled);
    kelma_seat_set_local_channel(seat, nullptr);
  }
  kelma_seat_close(seat);
  kelma_seat_destroy(seat);
  std::filesystem::remove_all(folder);

  std::printf("%-36s %10s %10s %10s %10s %14s %8s\n", "phase", "cycles/s", "Write p50", "Write p99",
              "Write max", "reports/s/client", "lost");
  for (const auto& [name, phase] :
       {std::pair<const char*, Phase&>{"channel off", off},
        std::pair<const char*, Phase&>{"channel on, 5 clients + 1 stalled", on}}) {
    std::printf("%-36s %10.1f %8.0f ns %8.0f ns %8.0f ns %14.1f %8ld\n", name,
                phase.cycles / phase.seconds, kelma_bench::Quantile(phase.writeNs, 0.5),
                kelma_bench::Quantile(phase.writeNs, 0.99),
                kelma_bench::Quantile(phase.writeNs, 1.0),
                static_cast<double>(phase.reports) / phase.seconds / kClients, phase.lost);
  }
  std::printf("ratios, on / off: cycles/s %.3f, Write p50 %.3f, Write p99 %.3f\n",
              (on.cycles / on.seconds) / (off.cycles / off.seconds),
              kelma_bench::Quantile(on.writeNs, 0.5) / kelma_bench::Quantile(off.writeNs, 0.5),
              kelma_bench::Quantile(on.writeNs, 0.99) / kelma_bench::Quantile(off.writeNs, 0.99));
  return 0;
}
