// kelmactl play: a game's own UDP telemetry drives the seat through the library's cueing, on the
// public interface alone (kelma.h): the seat opens without blocking, the library's host watchdog
// parks it when the game pauses or goes quiet, and Ctrl-C makes the software stop and closes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "commands.h"
#include "console.h"
#include "dashboard.h"
#include "kelma.h"
#include "kelma_games.h"
#include "play_receiver.h"
#include "seat_safety.h"

namespace kelmactl {
namespace {

using Clock = std::chrono::steady_clock;

struct PlayOptions {
  PlaySettings settings;
  std::optional<std::string> seat, port, profile, record, channel;
  int hostTimeout = 250;
};

uint16_t PortNumber(const std::string& text) {
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < 1 || number > 65535) {
    throw UsageError("--listen is a UDP port of 1 to 65535, not \"" + text + "\"");
  }
  return static_cast<uint16_t>(number);
}

PlayOptions ParseOptions(Arguments& args) {
  PlayOptions options;
  const std::string game = args.Option("--game").value_or("auto");
  if (game != "auto") {
    options.settings.game = kelma_games::GameNamed(game);
    if (!options.settings.game) {
      std::string names;
      std::size_t count = 0;
      const kelma_games::GameInfo* games = kelma_games::Games(count);
      for (std::size_t i = 0; i < count; ++i) {
        names += std::string(games[i].name) + ", ";
      }
      throw UsageError("--game is one of " + names + "or auto, not \"" + game + "\"");
    }
  }
  if (auto listen = args.Option("--listen")) {
    options.settings.ports.push_back(PortNumber(*listen));
  } else if (options.settings.game) {
    options.settings.ports.push_back(kelma_games::InfoOf(*options.settings.game).port);
  } else {
    std::size_t count = 0;
    const kelma_games::GameInfo* games = kelma_games::Games(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (std::find(options.settings.ports.begin(), options.settings.ports.end(), games[i].port) ==
          options.settings.ports.end()) {
        options.settings.ports.push_back(games[i].port);
      }
    }
  }
  while (auto target = args.Option("--forward")) {
    UdpAddress address;
    std::string why;
    if (!ResolveTarget(*target, address, why)) {
      throw UsageError("--forward: " + why);
    }
    // A target on this computer's listening port would send every datagram round and round.
    if ((IsLoopback(address.ip) || address.ip == 0) &&
        std::find(options.settings.ports.begin(), options.settings.ports.end(), address.port) !=
            options.settings.ports.end()) {
      throw UsageError("--forward " + *target + " is the port play listens on");
    }
    options.settings.forwards.push_back(address);
  }
  if (auto opts = args.Option("--outsim-opts")) {
    char* end = nullptr;
    options.settings.outsimOpts = static_cast<uint32_t>(std::strtoul(opts->c_str(), &end, 16));
    if (opts->empty() || *end != '\0' || (options.settings.outsimOpts & 0x08u) == 0 ||
        options.settings.outsimOpts > 0x1ffu) {
      throw UsageError("--outsim-opts is the hexadecimal OutSim Opts of cfg.txt, with 8 (main)");
    }
  }
  if (auto timeout = args.Option("--host-timeout")) {
    char* end = nullptr;
    const long ms = std::strtol(timeout->c_str(), &end, 10);
    if (timeout->empty() || *end != '\0' || ms < 50 || ms > 60000) {
      throw UsageError("--host-timeout is 50 to 60000 ms");
    }
    options.hostTimeout = static_cast<int>(ms);
  }
  options.settings.anyInterface = args.Flag("--network");
  options.seat = args.Option("--seat");
  options.port = args.Option("--port");
  options.profile = args.Option("--profile");
  options.record = args.Option("--record");
  options.channel = args.Option("--channel");
  args.Done();
  if (options.seat && options.port) {
    throw UsageError("--seat and --port choose the seat each; give one");
  }
  return options;
}

// profiles/<game>.json in the library's profile folder (docs/profiles.md), when it exists.
std::optional<std::string> GameProfile(kelma_games::Game game) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::temp_directory_path(error) / "Travenor" /
                                     "profiles" /
                                     (std::string(kelma_games::InfoOf(game).name) + ".json");
  if (error || !std::filesystem::is_regular_file(file, error)) {
    return std::nullopt;
  }
  const std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

class Notes {
 public:
  explicit Notes(bool terminal) : terminal_(terminal) {}
  void operator()(const std::string& message) const {
    std::cout << (terminal_ ? "\r\x1b[K" : "") << "play: " << message << "\n" << std::flush;
  }

 private:
  bool terminal_;
};

}  // namespace

int RunPlay(Arguments& args) {
  const bool dashboardWanted = args.Flag("--dashboard");
  const ListenAddress dashboardListen = TakeListen(args, "--dashboard-listen");
  PlayOptions options = ParseOptions(args);
  const bool terminal = OutputIsTerminal();
  const Notes note(terminal);

  kelma_seat* seat = kelma_seat_create();
  if (seat == nullptr) {
    throw Failure("out of memory");
  }
  struct Destroy {
    kelma_seat* seat;
    ~Destroy() { kelma_seat_destroy(seat); }
  } destroy{seat};
  if (options.seat && kelma_seat_select_serial(seat, options.seat->c_str()) != 0) {
    throw UsageError("--seat \"" + *options.seat + "\" is no serial number");
  }
  if (options.port && kelma_seat_select_port(seat, options.port->c_str()) != 0) {
    throw UsageError("--port \"" + *options.port + "\" is no port name");
  }
  // The watchdog parks the seat when no telemetry comes for the time-out: a paused game, a menu,
  // a race that is off (its datagrams are not written) or a game gone quiet.
  kelma_seat_set_host_timeout(seat, options.hostTimeout);
  kelma_seat_set_reconnect(seat, true);
  // The limiter is on, as for every seat kelmactl moves from outside data (docs/safety.md): a
  // game's glitch, a reset or a teleport never throws the rig.
  SeatSafety safety(seat);
  bool profileChosen = false;
  if (options.profile) {
    if (kelma_seat_load_profile(seat, options.profile->c_str()) != 0) {
      throw Failure("the profile " + *options.profile +
                    " is refused: " + std::string(kelma_seat_get_backlog(seat)));
    }
    profileChosen = true;
  }
  PlayReceiver receiver(options.settings, note, [seat](const kelma_telemetry& telemetry) {
    return kelma_seat_write_telemetry(seat, &telemetry) == 0;
  });
  receiver.onGame = [&](kelma_games::Game game) {
    if (profileChosen) {
      return;
    }
    profileChosen = true;
    if (auto file = GameProfile(game)) {
      note(kelma_seat_load_profile(seat, file->c_str()) == 0
               ? "the profile " + *file + " is active"
               : "the profile " + *file + " is refused; the seat moves without it");
    }
  };
  std::string why;
  if (!receiver.Start(why)) {
    throw Failure(why);
  }
  if (options.record && kelma_seat_start_recording(seat, options.record->c_str()) != 0) {
    throw Failure("the recording " + *options.record + " cannot be started");
  }
  std::unique_ptr<RunningDashboard> dashboard;
  if (dashboardWanted) {
    dashboard = std::make_unique<RunningDashboard>(
        seat, DashboardOptions{dashboardListen, options.profile, options.port.value_or("")});
    std::cout << dashboard->Announcement() << std::flush;
  }
  if (options.channel) {
    SwitchChannelOn(seat, *options.channel);
  }
  if (kelma_seat_open_async(seat) != 0) {
    throw Failure("the seat cannot be opened");
  }
  CatchInterrupt();
  const StopOnCtrlC stopOnCtrlC(seat);
  std::string ports;
  for (uint16_t p : options.settings.ports) {
    ports += (ports.empty() ? "" : ", ") + std::to_string(p);
  }
  note(std::string("listening for ") +
       (options.settings.game ? kelma_games::InfoOf(*options.settings.game).title
                              : "any known game") +
       " on UDP port " + ports + "; Ctrl-C stops the seat and ends");

  LiveLine live;
  auto lastShow = Clock::now();
  uint64_t lastDatagrams = 0;
  uint64_t parks = 0;
  bool wasParked = false;
  while (!Interrupted()) {
    receiver.Turn(20);
    safety.Follow();
    const bool parked = kelma_seat_is_parked(seat);
    if (parked && !wasParked) {
      ++parks;
    }
    wasParked = parked;
    const auto now = Clock::now();
    const auto every = terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(1);
    if (now - lastShow < every) {
      continue;
    }
    const double seconds = std::chrono::duration<double>(now - lastShow).count();
    lastShow = now;
    const PlayCounts& c = receiver.Counts();
    const double rate = static_cast<double>(c.datagrams - lastDatagrams) / seconds;
    lastDatagrams = c.datagrams;
    kelma_pose pose{};
    pose.size = sizeof pose;
    kelma_seat_get_pose(seat, &pose);
    const double degree = 180.0 / 3.14159265358979323846;
    const std::string game =
        receiver.Game() ? kelma_games::InfoOf(*receiver.Game()).name : "waiting";
    std::string state = kelma_state_name(kelma_seat_get_state(seat));
    if (!kelma_seat_is_ready(seat)) {
      state = "starting (" + state + ")";
    } else if (parked) {
      state += receiver.GamePaused() ? ", parked (game paused)" : ", parked";
    }
    std::string line =
        game + " | " + Fixed(rate, 0) + " datagrams/s | " + state + " | roll " +
        Fixed(pose.roll * degree, 1) + " pitch " + Fixed(pose.pitch * degree, 1) + " yaw " +
        Fixed(pose.yaw * degree, 1) + " deg surge " + Fixed(pose.surge * 1000, 0) + " sway " +
        Fixed(pose.sway * 1000, 0) + " heave " + Fixed(pose.heave * 1000, 0) + " mm | parks " +
        std::to_string(parks) + " | clamps " + std::to_string(kelma_seat_get_cueing_clamps(seat));
    if (c.bad + c.otherHost + c.otherGame > 0) {
      line += " | ignored " + std::to_string(c.bad + c.otherHost + c.otherGame);
    }
    if (!options.settings.forwards.empty()) {
      line += " | forwarded " + std::to_string(c.forwarded);
    }
    live.Show(line);
  }
  live.Finish();
  note("stopping the seat (the software stop)");
  note(StopAndClose(seat) ? "the seat holds at its origin; closed"
                          : "the seat did not reach the stop in time; closed");
  const PlayCounts& c = receiver.Counts();
  std::ostringstream summary;
  summary << "received " << c.datagrams << " datagrams: " << c.driving << " drove the seat, "
          << c.paused << " paused, " << c.noMotion << " without motion, " << c.bad << " bad, "
          << c.otherHost << " from another host, " << c.otherGame << " of another game; "
          << c.forwarded << " forwarded (" << c.forwardFailed << " failed); parks " << parks;
  note(summary.str());
  return kExitOk;
}

}  // namespace kelmactl
