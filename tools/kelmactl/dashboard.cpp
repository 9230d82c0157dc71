// kelmactl dashboard: a page in the browser that shows the seat live and tunes its profile;
// kelmactl stop: stops a seat that another process drives. Both through kelma.h alone.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>

#include "commands.h"
#include "console.h"
#include "dashboard.h"
#include "dashboard_app.h"
#include "dashboard_feed.h"
#include "dashboard_guard.h"
#include "dashboard_profile.h"
#include "dashboard_server.h"
#include "kelma.h"
#include "seat_safety.h"

namespace kelmactl {
namespace {

constexpr std::size_t kMaxPages = 8;

const char* const kNeedsChannel =
    "a seat that another process drives is reached through the library's local channel, which "
    "this build of the library does not have yet (docs/dashboard.md, \"Watching another "
    "process's seat\"); run the dashboard as the seat's own host instead (--port or --seat)";

// A slow, gentle motion written 100 times a second: roll and pitch at a quarter of their range,
// four and five seconds a swing.
class DemoDrive {
 public:
  explicit DemoDrive(kelma_seat* seat) : thread_([this, seat] { Run(seat); }) {}
  ~DemoDrive() {
    stop_ = true;
    thread_.join();
  }
  DemoDrive(const DemoDrive&) = delete;
  DemoDrive& operator=(const DemoDrive&) = delete;

 private:
  void Run(kelma_seat* seat) {
    _kelma_data_packet packet{};
    packet.speedAxis123 = packet.accelAxis123 = packet.speedAxis4 = packet.accelAxis4 = 0.5f;
    packet.rotationMR = packet.gravityMR = 1.0f;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!stop_) {
      const double t =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      packet.roll = static_cast<float>(0.25 * std::sin(2 * 3.14159265358979 * t / 4.0));
      packet.pitch = static_cast<float>(0.25 * std::sin(2 * 3.14159265358979 * t / 5.0 + 1.0));
      kelma_seat_write(seat, &packet);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct SeatHandle {
  kelma_seat* seat = kelma_seat_create();
  ~SeatHandle() { kelma_seat_destroy(seat); }
};

}  // namespace

struct RunningDashboard::Parts {
  Parts(kelma_seat* seat, const DashboardOptions& options)
      : feed(seat, options.port),
        server(
            ServerOptions{options.listen, kMaxPages},
            [this](const HttpRequest& request) { return app->Handle(request); },
            [this] { return feed.NextFrame(); }, [this] { return app->Greeting(); }),
        listen{options.listen.host, server.Port()},
        guard(NewToken(), listen),
        app(std::make_unique<DashboardApp>(seat, feed, guard, options.profile)) {
    if (options.profile) {
      feed.SetChosenProfile(*options.profile);
    }
    server.Start();
  }
  ~Parts() { server.Stop(); }

  Feed feed;
  DashboardServer server;
  ListenAddress listen;
  RequestGuard guard;
  std::unique_ptr<DashboardApp> app;
};

RunningDashboard::RunningDashboard(kelma_seat* seat, const DashboardOptions& options)
    : parts_(std::make_unique<Parts>(seat, options)) {}

RunningDashboard::~RunningDashboard() = default;

std::string RunningDashboard::Address() const { return parts_->guard.Address(); }

std::string RunningDashboard::Announcement() const {
  std::string text = "Dashboard: " + Address() + "\n";
  if (!IsLoopback(parts_->listen.host)) {
    text += "Warning: the dashboard listens on " + parts_->listen.host +
            ", beyond this computer: anyone on that network who learns the address above can "
            "move the seat.\n";
  }
  return text + "Open this address in a browser (it holds this run's token); at most " +
         std::to_string(kMaxPages) + " pages at once.\n";
}

ListenAddress TakeListen(Arguments& args, const char* name) {
  const std::optional<std::string> text = args.Option(name);
  const bool allowRemote = args.Flag("--allow-remote");
  ListenAddress listen;
  if (text) {
    if (auto problem = ParseListen(*text, allowRemote, listen)) {
      throw UsageError(*problem);
    }
  }
  return listen;
}

int RunDashboard(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> serial = args.Option("--seat");
  const bool attach = args.Flag("--attach");
  const ListenAddress listen = TakeListen(args, "--listen");
  const std::optional<std::string> profileText = args.Option("--profile");
  const bool demo = args.Flag("--demo");
  args.Done();
  if ((port ? 1 : 0) + (serial ? 1 : 0) + (attach ? 1 : 0) > 1) {
    throw UsageError("--port, --seat and --attach exclude each other");
  }
  if (attach && (demo || profileText)) {
    throw UsageError("--attach watches only: --demo and --profile belong to the seat's own host");
  }
  if (attach) {
    throw Failure(std::string("--attach: ") + kNeedsChannel);
  }
  std::optional<std::string> profile;
  if (profileText) {
    std::error_code error;
    profile = Utf8(std::filesystem::absolute(PathOf(*profileText), error));
  }

  SeatHandle handle;
  kelma_seat* seat = handle.seat;
  if (seat == nullptr) {
    throw Failure("out of memory");
  }
  if ((port && kelma_seat_select_port(seat, port->c_str()) != 0) ||
      (serial && kelma_seat_select_serial(seat, serial->c_str()) != 0)) {
    throw UsageError(kelma_seat_get_backlog(seat));
  }
  if (profile && kelma_seat_load_profile(seat, profile->c_str()) != 0) {
    std::string why = kelma_seat_get_backlog(seat);
    while (!why.empty() && why.back() == '\n') {
      why.pop_back();
    }
    throw Failure(why.substr(why.rfind('\n') + 1));
  }

  // The limiter is on, as for every seat kelmactl moves from outside data (docs/safety.md).
  SeatSafety safety(seat);
  CatchInterrupt();
  const RunningDashboard dashboard(seat, DashboardOptions{listen, profile, port.value_or("")});
  if (kelma_seat_open_async(seat) != 0) {
    throw Failure("the seat could not be opened");
  }
  std::unique_ptr<DemoDrive> drive;
  if (demo) {
    drive = std::make_unique<DemoDrive>(seat);
  }
  std::cout << dashboard.Announcement() << (demo ? "The demo motion drives the seat. " : "")
            << "Ctrl-C ends.\n"
            << std::flush;
  while (!Interrupted()) {
    safety.Follow();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  drive.reset();
  kelma_seat_close(seat);
  std::cout << "the dashboard has ended and the seat is closed\n";
  return kExitOk;
}

int RunStop(Arguments& args) {
  args.Done();
  throw Failure(kNeedsChannel);
}

}  // namespace kelmactl
