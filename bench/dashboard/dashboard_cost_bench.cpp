// dashboard_cost: what a dashboard watching the seat costs the seat. One seat (public interface)
// on the controller simulator, written by a 1 kHz host; rounds alternate between no dashboard
// and the dashboard's server with five pages reading its event stream. Per phase: cycles a
// second (position commands the simulator received) and the cost of each kelma_seat_write.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim.h"
#include "dashboard_app.h"
#include "dashboard_feed.h"
#include "dashboard_guard.h"
#include "dashboard_server.h"
#include "host_drive.h"
#include "kelma.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kelmactl;

constexpr int kPages = 5;

// A page: reads the event stream as fast as it comes and counts the frames.
class Reader {
 public:
  Reader(unsigned short port, const std::string& token) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("connect");
      std::exit(1);
    }
    const std::string request = "GET /events?token=" + token +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      std::exit(1);
    }
    thread_ = std::thread([this] {
      char buffer[65536];
      char before = 0;
      // A frame is a line that begins with "d" (data:).
      for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
          frames_ += before == '\n' && buffer[i] == 'd' ? 1 : 0;
          before = buffer[i];
        }
      }
    });
  }
  ~Reader() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  long Frames() const { return frames_.load(); }

 private:
  int fd_ = -1;
  std::atomic<long> frames_{0};
  std::thread thread_;
};

// The dashboard as kelmactl dashboard runs it, with its pages.
class Watching {
 public:
  explicit Watching(kelma_seat* seat) : source_(HandleSource(seat)), feed_(*source_, "") {
    ServerOptions options;
    server_ = std::make_unique<DashboardServer>(
        options, [this](const HttpRequest& request) { return app_->Handle(request); },
        [this] { return feed_.NextFrame(); }, [this] { return app_->Greeting(); });
    ListenAddress listen;
    listen.port = server_->Port();
    guard_ = std::make_unique<RequestGuard>(NewToken(), listen);
    app_ = std::make_unique<DashboardApp>(*source_, feed_, *guard_, std::nullopt);
    server_->Start();
    for (int i = 0; i < kPages; ++i) {
      readers_.push_back(std::make_unique<Reader>(listen.port, guard_->Token()));
    }
  }
  ~Watching() {
    readers_.clear();
    server_->Stop();
  }
  long Frames() const {
    long frames = 0;
    for (const auto& reader : readers_) {
      frames += reader->Frames();
    }
    return frames;
  }

 private:
  std::unique_ptr<SeatSource> source_;
  Feed feed_;
  std::unique_ptr<RequestGuard> guard_;
  std::unique_ptr<DashboardApp> app_;
  std::unique_ptr<DashboardServer> server_;
  std::vector<std::unique_ptr<Reader>> readers_;
};

struct Phase : kelma_bench::DrivePhase {
  long frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dashboard-cost-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  KELMASDK::sim::ControllerSim controller;
  kelma_seat* seat = kelma_seat_create();
  const std::string port = controller.SlavePath().substr(std::string("/dev/").size());
  kelma_seat_select_port(seat, port.c_str());
  if (kelma_seat_open(seat) != 0) {
    std::fprintf(stderr, "the seat did not open\n");
    return 1;
  }
  for (int i = 0; i < 400 && !kelma_seat_is_ready(seat); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!kelma_seat_is_ready(seat)) {
    std::fprintf(stderr, "the seat did not get ready\n");
    return 1;
  }
  Phase none;
  Phase watched;
  for (int round = 0; round < 4; ++round) {
    kelma_bench::Drive(seat, controller, seconds, none);
    Watching watching(seat);
    kelma_bench::Drive(seat, controller, seconds, watched);
    watched.frames += watching.Frames();
  }
  kelma_seat_close(seat);
  kelma_seat_destroy(seat);
  std::filesystem::remove_all(folder);

  std::printf("%-34s %10s %10s %10s %10s %12s\n", "phase", "cycles/s", "Write p50", "Write p99",
              "Write max", "frames/s/page");
  for (const auto& [name, phase] :
       {std::pair<const char*, Phase&>{"no dashboard", none},
        std::pair<const char*, Phase&>{"dashboard, 5 pages", watched}}) {
    std::printf("%-34s %10.1f %8.0f ns %8.0f ns %8.0f ns %12.1f\n", name,
                phase.cycles / phase.seconds, kelma_bench::Quantile(phase.writeNs, 0.5),
                kelma_bench::Quantile(phase.writeNs, 0.99),
                kelma_bench::Quantile(phase.writeNs, 1.0),
                static_cast<double>(phase.frames) / phase.seconds / kPages);
  }
  std::printf(
      "ratios, dashboard / none: cycles/s %.3f, Write p50 %.3f, Write p99 %.3f\n",
      (watched.cycles / watched.seconds) / (none.cycles / none.seconds),
      kelma_bench::Quantile(watched.writeNs, 0.5) / kelma_bench::Quantile(none.writeNs, 0.5),
      kelma_bench::Quantile(watched.writeNs, 0.99) / kelma_bench::Quantile(none.writeNs, 0.99));
  return 0;
}
