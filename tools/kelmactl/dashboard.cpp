// kelmactl dashboard: a page in the browser that shows the seat live and tunes its profile;
// kelmactl stop: stops a seat that another process drives. Both through kelma.h alone.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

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

// This user's channels (kelma_channel_list).
std::vector<std::string> ChannelNames() {
  std::vector<char> text(8192);
  kelma_channel_list(text.data(), static_cast<int>(text.size()));
  std::vector<std::string> names;
  std::string name;
  for (const char* c = text.data(); *c != '\0'; ++c) {
    if (*c == '\n') {
      names.push_back(name);
      name.clear();
    } else {
      name += *c;
    }
  }
  return names;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

const char* const kNoChannel =
    "no program of this user has the library's local channel on (a host switches it on: "
    "kelma_seat_set_local_channel, kelmactl play --channel NAME; docs/dashboard.md)";

// The channel named, else the only one there is.
std::string ChosenChannel(const std::vector<std::string>& rest) {
  if (rest.size() > 1) {
    throw UsageError("one channel NAME at most");
  }
  if (!rest.empty()) {
    return rest[0];
  }
  const std::vector<std::string> names = ChannelNames();
  if (names.empty()) {
    throw Failure(kNoChannel);
  }
  if (names.size() > 1) {
    throw Failure("several channels are on (" + Listed(names) + "): name one");
  }
  return names[0];
}

kelma_channel* OpenChannel(const std::string& name) {
  char why[512];
  kelma_channel* channel = kelma_channel_open(name.c_str(), why, sizeof why);
  if (channel == nullptr) {
    throw Failure(std::string("the local channel ") + name + ": " + why);
  }
  return channel;
}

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
  Parts(std::unique_ptr<SeatSource> seatSource, const DashboardOptions& options)
      : source(std::move(seatSource)),
        feed(*source, options.port),
        server(
            ServerOptions{options.listen, kMaxPages},
            [this](const HttpRequest& request) { return app->Handle(request); },
            [this] { return feed.NextFrame(); }, [this] { return app->Greeting(); }),
        listen{options.listen.host, server.Port()},
        guard(NewToken(), listen),
        app(std::make_unique<DashboardApp>(*source, feed, guard, options.profile)) {
    if (options.profile) {
      feed.SetChosenProfile(*options.profile);
    }
    server.Start();
  }
  ~Parts() { server.Stop(); }

  std::unique_ptr<SeatSource> source;
  Feed feed;
  DashboardServer server;
  ListenAddress listen;
  RequestGuard guard;
  std::unique_ptr<DashboardApp> app;
};

RunningDashboard::RunningDashboard(kelma_seat* seat, const DashboardOptions& options)
    : parts_(std::make_unique<Parts>(HandleSource(seat), options)) {}

RunningDashboard::RunningDashboard(std::unique_ptr<SeatSource> source,
                                   const DashboardOptions& options)
    : parts_(std::make_unique<Parts>(std::move(source), options)) {}

RunningDashboard::~RunningDashboard() = default;

bool RunningDashboard::SourceOpen() const {
  return parts_->source->Seat() != nullptr || parts_->source->Status().connected;
}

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

namespace {

// The page for a seat another process drives, through its local channel, until Ctrl-C or the
// channel's end.
int RunAttached(const std::string& name, const ListenAddress& listen) {
  const RunningDashboard dashboard(ChannelSource(OpenChannel(name), name),
                                   DashboardOptions{listen, std::nullopt, ""});
  CatchInterrupt();
  std::cout << dashboard.Announcement() << "Attached to the local channel " << name
            << ": the page watches the seat, and its Park, Stop and Resume go to the program "
               "that drives it; profile changes are not offered (the profile is that "
               "program's). Ctrl-C ends (the seat goes on as it is).\n"
            << std::flush;
  while (!Interrupted() && dashboard.SourceOpen()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!Interrupted()) {
    std::cout << "the local channel " << name << " has closed; the dashboard ends\n";
    return kExitFailure;
  }
  std::cout << "the dashboard has ended\n";
  return kExitOk;
}

}  // namespace

int RunDashboard(Arguments& args) {
  const std::optional<std::string> port = args.Option("--port");
  const std::optional<std::string> serial = args.Option("--seat");
  const bool attach = args.Flag("--attach");
  const ListenAddress listen = TakeListen(args, "--listen");
  const std::optional<std::string> profileText = args.Option("--profile");
  const std::optional<std::string> channel = args.Option("--channel");
  const bool demo = args.Flag("--demo");
  const std::vector<std::string> rest = args.Rest();
  if ((port ? 1 : 0) + (serial ? 1 : 0) + (attach ? 1 : 0) > 1) {
    throw UsageError("--port, --seat and --attach exclude each other");
  }
  if (attach && (demo || profileText || channel)) {
    throw UsageError(
        "--attach watches only: --demo, --profile and --channel belong to the seat's own host");
  }
  if (!attach && !rest.empty()) {
    throw UsageError("a channel NAME goes with --attach only");
  }
  if (attach) {
    return RunAttached(ChosenChannel(rest), listen);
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
  if (channel) {
    SwitchChannelOn(seat, *channel);
  }
  CatchInterrupt();
  const StopOnCtrlC stopOnCtrlC(seat);
  const RunningDashboard dashboard(seat, DashboardOptions{listen, profile, port.value_or("")});
  if (kelma_seat_open_async(seat) != 0) {
    throw Failure("the seat could not be opened");
  }
  std::unique_ptr<DemoDrive> drive;
  if (demo) {
    drive = std::make_unique<DemoDrive>(seat);
  }
  std::cout << dashboard.Announcement() << (demo ? "The demo motion drives the seat. " : "")
            << "Ctrl-C makes the software stop and ends.\n"
            << std::flush;
  while (!Interrupted()) {
    safety.Follow();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  drive.reset();
  const bool held = StopAndClose(seat);
  std::cout << (held ? "the seat holds at its origin (the software stop); "
                     : "the seat did not reach the software stop in time; ")
            << "the dashboard has ended and the seat is closed\n";
  return kExitOk;
}

namespace {

// Sends `request` to the channel named, or to every channel of this user when none is; waits
// (at most the stop time and a second) until each seat reports `until`.
int RequestEach(Arguments& args, int request, int until, const char* done) {
  const std::vector<std::string> rest = args.Rest();
  if (rest.size() > 1) {
    throw UsageError("one channel NAME at most");
  }
  const std::vector<std::string> names = rest.empty() ? ChannelNames() : rest;
  if (names.empty()) {
    throw Failure(kNoChannel);
  }
  int failures = 0;
  for (const std::string& name : names) {
    char why[512];
    kelma_channel* channel = kelma_channel_open(name.c_str(), why, sizeof why);
    if (channel == nullptr) {
      std::cerr << "kelmactl: the local channel " << name << ": " << why << "\n";
      ++failures;
      continue;
    }
    bool reached = false;
    if (kelma_channel_request(channel, request) == 0) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
      kelma_channel_status status{};
      status.size = sizeof status;
      while (std::chrono::steady_clock::now() < deadline &&
             kelma_channel_get_status(channel, &status) == 0) {
        if (status.stop_state == until || status.state == KELMA_STATE_NOT_OPEN) {
          reached = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    kelma_channel_close(channel);
    if (reached) {
      std::cout << name << ": " << done << "\n";
    } else {
      std::cerr << "kelmactl: the local channel " << name << " closed or did not confirm in time\n";
      ++failures;
    }
  }
  return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace

int RunStop(Arguments& args) {
  return RequestEach(args, KELMA_CHANNEL_STOP, KELMA_STOP_HELD,
                     "stopped: the seat holds at its origin and sends no motion until resumed");
}

int RunResume(Arguments& args) {
  return RequestEach(args, KELMA_CHANNEL_RESUME, KELMA_STOP_NONE,
                     "resumed: the seat moves gently back to the motion");
}

}  // namespace kelmactl
