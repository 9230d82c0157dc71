// A host that drives the platform: opens the library, writes a smooth roll, pitch and heave motion
// at its own rate on a thread of its own, and shows live what the platform receives. It uses only
// the public header.
//
//   kelma-demo [--remember PORT] [--targets-from FILE] [--seconds N] [--rate HZ]
//              [--pause-at S [--pause-for S]] [--unplug-at S [--unplug-for S] --sim-control FILE]
//              [--origin-at S [--origin-for S]]
//              [--cueing]
//
// Ctrl-C ends the drive early; the library is closed and the private folder removed as usual.
//
// --remember PORT     write PORT into the remembered-port file of a private temporary folder
//                     before opening, so that the library tries that port first (the user's own
//                     file is not touched)
// --targets-from FILE a file to which the controller or LAN unit simulator appends every command
//                     or message it receives; the demo shows the latest actuator targets as bars
//
// The demo arms the host watchdog (500 ms) and reconnection, and shows both on its screen.
// --pause-at S        stop writing S seconds into the drive, for --pause-for seconds (2): the
//                     watchdog parks the seat, and the next packet resumes it gently
// --unplug-at S       with the controller simulator's control file (--sim-control), unplug the
//                     simulated controller S seconds into the drive and plug it back in
//                     --unplug-for seconds (2) later: the library reconnects
// --origin-at S       switch origin mode on S seconds into the drive, for --origin-for seconds
//                     (1.5): the seat goes to its rest position whatever the host writes
// --cueing            drive a simulated car through telemetry instead of a pose (launch,
//                     braking, a long corner, every 12 s): the library's motion cueing turns it
//                     into seat motion; the screen shows the pose it sends
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"
#include "screen.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string remember;
  std::string targetsFrom;
  double seconds = 6.0;
  double rate = 100.0;
  double pauseAt = -1.0;
  double pauseFor = 2.0;
  double unplugAt = -1.0;
  double unplugFor = 2.0;
  double originAt = -1.0;
  double originFor = 1.5;
  std::string simControl;
  bool cueing = false;
};

constexpr const char* kUsage =
    "usage: kelma-demo [--remember PORT] [--targets-from FILE] [--seconds N] [--rate HZ]\n"
    "                  [--pause-at S [--pause-for S]]\n"
    "                  [--unplug-at S [--unplug-for S] --sim-control FILE]\n"
    "                  [--origin-at S [--origin-for S]] [--cueing]\n";

// The host watchdog's time-out that the demo arms.
constexpr int kHostTimeoutMs = 500;

// A positive number written out whole ("2", "0.5"), or nothing.
std::optional<double> PositiveNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0) {
    return std::nullopt;
  }
  return value;
}

// Options, or a one-line error on stderr.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (arg == "--cueing") {
      options.cueing = true;
      continue;
    }
    const bool isNumber = arg == "--seconds" || arg == "--rate" || arg == "--pause-at" ||
                          arg == "--pause-for" || arg == "--unplug-at" || arg == "--unplug-for" ||
                          arg == "--origin-at" || arg == "--origin-for";
    if (arg != "--remember" && arg != "--targets-from" && arg != "--sim-control" && !isNumber) {
      std::cerr << "kelma-demo: unknown option " << arg << " (see --help)\n";
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      std::cerr << "kelma-demo: " << arg << " needs a value (see --help)\n";
      return std::nullopt;
    }
    const std::string value = argv[++i];
    if (arg == "--remember") {
      options.remember = value;
    } else if (arg == "--targets-from") {
      options.targetsFrom = value;
    } else if (arg == "--sim-control") {
      options.simControl = value;
    } else {
      const std::optional<double> number = PositiveNumber(value);
      if (!number || (arg == "--rate" && *number > 10000)) {
        std::cerr << "kelma-demo: " << arg << " needs a positive number, not \"" << value << "\"\n";
        return std::nullopt;
      }
      double& field = arg == "--seconds"      ? options.seconds
                      : arg == "--rate"       ? options.rate
                      : arg == "--pause-at"   ? options.pauseAt
                      : arg == "--pause-for"  ? options.pauseFor
                      : arg == "--unplug-at"  ? options.unplugAt
                      : arg == "--unplug-for" ? options.unplugFor
                      : arg == "--origin-at"  ? options.originAt
                                              : options.originFor;
      field = *number;
    }
  }
  if (options.unplugAt >= 0 && options.simControl.empty()) {
    std::cerr << "kelma-demo: --unplug-at needs --sim-control (see --help)\n";
    return std::nullopt;
  }
  return options;
}

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

// Writes the motion at the host's rate on a thread of its own, so that drawing the screen never
// delays a packet. The pose it last wrote is shared with the screen.
class MotionWriter {
 public:
  // Writes nothing from `pauseAt` seconds for `pauseFor` seconds (no pause when negative).
  // With `cueing`, a simulated car's telemetry instead of the pose (after one packet for the
  // speed and acceleration).
  MotionWriter(double rate, Clock::time_point start, double pauseAt, double pauseFor, bool cueing)
      : period_(1.0 / rate),
        start_(start),
        pauseAt_(pauseAt),
        pauseFor_(pauseFor),
        cueing_(cueing) {
    thread_ = std::thread([this] { Run(); });
  }
  ~MotionWriter() { Stop(); }
  MotionWriter(const MotionWriter&) = delete;
  MotionWriter& operator=(const MotionWriter&) = delete;

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  long Writes() const { return writes_.load(); }
  bool Paused() const { return paused_.load(); }
  float Roll() const { return roll_.load(); }
  float Pitch() const { return pitch_.load(); }
  float Heave() const { return heave_.load(); }

 private:
  void Run() {
    _kelma_data_packet packet{};
    packet.speedAxis123 = 0.8F;
    packet.accelAxis123 = 0.5F;
    packet.speedAxis4 = 0.8F;
    packet.accelAxis4 = 0.5F;
    packet.rotationMR = 1.0F;
    packet.gravityMR = 1.0F;
    if (cueing_) {
      // The car's accelerations of 3 to 6 m/s^2 need a lower translation gain than the default
      // to stay inside the seat's 0.10 m.
      kelma_cueing parameters{};
      parameters.size = sizeof(parameters);
      kelmaGetCueing(&parameters);
      for (float& gain : parameters.translationGain) {
        gain = 0.15F;
      }
      kelmaSetCueing(&parameters);
      kelmaWrite(&packet);
    }
    auto next = start_;
    while (!stop_.load()) {
      const double t = std::chrono::duration<double>(Clock::now() - start_).count();
      if (cueing_) {
        const bool paused = pauseAt_ >= 0 && t >= pauseAt_ && t < pauseAt_ + pauseFor_;
        paused_.store(paused);
        if (!paused) {
          const kelma_telemetry telemetry = Car(t);
          kelmaWriteTelemetry(&telemetry);
          writes_.fetch_add(1);
        }
        next += std::chrono::duration_cast<Clock::duration>(period_);
        std::this_thread::sleep_until(next);
        continue;
      }
      packet.roll = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 0.5 * t));
      packet.pitch = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 0.3 * t + 1.0));
      packet.heave = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 0.8 * t));
      const bool paused = pauseAt_ >= 0 && t >= pauseAt_ && t < pauseAt_ + pauseFor_;
      paused_.store(paused);
      if (!paused) {
        kelmaWrite(&packet);
        roll_.store(packet.roll);
        pitch_.store(packet.pitch);
        heave_.store(packet.heave);
        writes_.fetch_add(1);
      }
      next += std::chrono::duration_cast<Clock::duration>(period_);
      std::this_thread::sleep_until(next);
    }
  }

  // A car's telemetry at `t`: every 12 s a launch (3 m/s^2 fading), braking (-6 m/s^2 for
  // 1 s), and a long left-hand corner (4 m/s^2 to the left, turning at 0.3 rad/s).
  static kelma_telemetry Car(double t) {
    kelma_telemetry telemetry{};
    telemetry.size = sizeof(telemetry);
    const double u = std::fmod(t, 12.0);
    float accelX = 0.0F;
    if (u < 3.0) {
      accelX = static_cast<float>(3.0 * std::exp(-u / 2.0));
    } else if (u >= 4.0 && u < 5.0) {
      accelX = -6.0F;
    }
    const bool corner = u >= 6.0 && u < 10.0;
    telemetry.accelX = accelX;
    telemetry.accelY = corner ? 4.0F : 0.0F;
    telemetry.rateYaw = corner ? 0.3F : 0.0F;
    telemetry.accelZ = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 2.0 * t));
    return telemetry;
  }

  const std::chrono::duration<double> period_;
  const Clock::time_point start_;
  const double pauseAt_;
  const double pauseFor_;
  const bool cueing_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<long> writes_{0};
  std::atomic<float> roll_{0}, pitch_{0}, heave_{0};
  std::thread thread_;
};

void SetTempFolder(const std::filesystem::path& folder) {
#ifdef _WIN32
  _putenv_s("TMP", folder.string().c_str());
  _putenv_s("TEMP", folder.string().c_str());
#else
  setenv("TMPDIR", folder.string().c_str(), 1);
#endif
}

// A private temporary folder holding only the remembered-port file.
std::filesystem::path RememberPort(const std::string& port) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() /
                          ("kelma-demo-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(folder / "Travenor");
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(folder / "Travenor", fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(folder / "Travenor" / "kelma_default_comport.txt", std::ios::binary) << port;
  SetTempFolder(folder);
  return folder;
}

// The latest actuator targets from the simulator's record: a position command "p" + hex pairs,
// or a LAN message with "axis1":... members.
class TargetFeed {
 public:
  explicit TargetFeed(std::string path) : path_(std::move(path)) {}

  void Poll() {
    if (path_.empty()) {
      return;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) {
        break;  // a line still being written
      }
      offset_ += static_cast<std::streamoff>(line.size() + 1);
      Take(line);
    }
  }

  const std::vector<double>& Targets() const { return targets_; }
  long Messages() const { return messages_; }
  bool Active() const { return !path_.empty(); }

 private:
  void Take(const std::string& line) {
    if (line.size() >= 10 && line[0] == 'p' && line.back() == ';') {
      std::vector<double> values;
      for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        values.push_back(std::stoi(line.substr(i, 2), nullptr, 16) / 255.0);
      }
      targets_ = values;
      ++messages_;
    } else if (line.rfind("{", 0) == 0) {
      std::vector<double> values;
      for (int axis = 1; axis <= 6; ++axis) {
        const std::string key = "\"axis" + std::to_string(axis) + "\":";
        const std::size_t at = line.find(key);
        if (at != std::string::npos) {
          values.push_back(std::atof(line.c_str() + at + key.size()));
        }
      }
      targets_ = values;
      ++messages_;
    }
  }

  std::string path_;
  std::streamoff offset_ = 0;
  std::vector<double> targets_;
  long messages_ = 0;
};

// Unplugs and plugs back in the simulated controller through its control file, once each.
class SimulatorPlug {
 public:
  SimulatorPlug(std::string controlFile, double unplugAt, double unplugFor)
      : file_(std::move(controlFile)), unplugAt_(unplugAt), plugAt_(unplugAt + unplugFor) {}

  // Called with the time into the drive; returns what the demo did last, or "".
  void Follow(double t) {
    if (file_.empty() || unplugAt_ < 0) {
      return;
    }
    if (!unplugged_ && t >= unplugAt_) {
      unplugged_ = true;
      Tell("unplug");
    }
    if (!plugged_ && t >= plugAt_) {
      plugged_ = true;
      Tell("plug");
    }
  }
  const char* Cable() const { return unplugged_ && !plugged_ ? "unplugged" : "plugged in"; }
  bool Active() const { return !file_.empty() && unplugAt_ >= 0; }

 private:
  void Tell(const char* line) const {
    std::ofstream(file_, std::ios::binary | std::ios::app) << line << "\n";
  }

  std::string file_;
  double unplugAt_;
  double plugAt_;
  bool unplugged_ = false;
  bool plugged_ = false;
};

const char* StateName(int state) {
  static const char* names[] = {"NoDevice", "UnknownDevice", "OriginFailed", "OriginTimeout",
                                "ShutDown", "SerialTimeout", "Initial",      "Running",
                                "Stopped",  "Restart"};
  if (state < 0) {
    return "not open";
  }
  return state < 10 ? names[state] : "?";
}

std::string Bar(double value, int width) {
  const int filled = std::clamp(static_cast<int>(std::lround(value * width)), 0, width);
  return std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '.');
}

// Moves new backlog text into `lines`, keeping the last `keep`.
void DrainBacklog(std::deque<std::string>& lines, std::vector<std::string>& all, std::size_t keep,
                  bool* reconnecting = nullptr) {
  const std::string text = kelmaGetBackLog();
  kelmaClearBackLog();
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (reconnecting != nullptr && line == "Reconnecting to the KELMA.") {
      *reconnecting = true;
    }
    lines.push_back(line);
    all.push_back(line);
    while (lines.size() > keep) {
      lines.pop_front();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    return 2;
  }
  std::optional<std::filesystem::path> privateFolder;
  if (!options->remember.empty()) {
    privateFolder = RememberPort(options->remember);
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  demo::Screen live;
  std::cout << "kelma demo: opening the library (finding the platform)...\n" << std::flush;
  if (kelmaOpen() != 0) {
    std::cerr << "kelmaOpen failed\n";
    return 1;
  }
  std::cout << "kelma version " << kelmaGetVersion() << "\n";
  // A host that freezes parks the seat; a pulled cable is found again.
  kelmaSetHostTimeout(kHostTimeoutMs);
  kelmaSetReconnect(true);

  TargetFeed feed(options->targetsFrom);
  std::deque<std::string> recent;
  std::vector<std::string> allMessages;

  // Wait for the start-up (up to 20 s) before moving, as the library reports it.
  const auto startLimit = Clock::now() + std::chrono::seconds(20);
  while (!kelmaIsReady() && kelmaIsRunning() && Clock::now() < startLimit && !interrupted.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Nothing answered: say so rather than drive into nothing.
  if (!kelmaIsReady() && !interrupted.load()) {
    const int state = kelmaGetState();
    std::cerr << "kelma demo: "
              << (options->remember.empty() ? std::string("no controller")
                                            : "nothing answered on " + options->remember)
              << " and no LAN unit was found (state " << state << ", " << StateName(state)
              << "): nothing to drive\n"
              << kelmaGetBackLog();
    kelmaClose();
    if (privateFolder) {
      std::error_code ignored;
      std::filesystem::remove_all(*privateFolder, ignored);
    }
    return 1;
  }

  const auto start = Clock::now();
  MotionWriter writer(options->rate, start, options->pauseAt, options->pauseFor, options->cueing);
  SimulatorPlug plug(options->simControl, options->unplugAt, options->unplugFor);
  bool reconnecting = false;
  long parks = 0;
  bool wasParked = false;
  auto rateWindow = start;
  long messagesAtWindow = feed.Messages();
  double cycleRate = 0.0;
  for (auto nextFrame = start;
       std::chrono::duration<double>(Clock::now() - start).count() < options->seconds &&
       !interrupted.load();
       nextFrame += std::chrono::milliseconds(100)) {
    std::this_thread::sleep_until(nextFrame);
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    plug.Follow(t);
    if (options->originAt >= 0) {
      const bool origin = t >= options->originAt && t < options->originAt + options->originFor;
      if (origin != kelmaGetOriginMode()) {
        kelmaSetOriginMode(origin);
      }
    }
    feed.Poll();
    DrainBacklog(recent, allMessages, 8, &reconnecting);
    const bool ready = kelmaIsReady();
    if (ready) {
      reconnecting = false;
    }
    const bool parked = kelmaIsParked();
    if (parked && !wasParked) {
      ++parks;
    }
    wasParked = parked;
    const auto now = Clock::now();
    const double window = std::chrono::duration<double>(now - rateWindow).count();
    if (window >= 1.0) {
      cycleRate = (feed.Messages() - messagesAtWindow) / window;
      messagesAtWindow = feed.Messages();
      rateWindow = now;
    }
    std::ostringstream screen;
    screen << "KELMA demo  t=" << static_cast<int>(t * 10) / 10.0 << " s of " << options->seconds
           << "\n";
    screen << "state " << kelmaGetState() << " (" << StateName(kelmaGetState()) << ")  running "
           << (kelmaIsRunning() ? "yes" : "no") << "  EXT4 " << kelmaGetStatusEXT4()
           << (kelmaGetOriginMode() ? "  ORIGIN MODE" : "") << "\n";
    screen << "host writes " << writer.Writes() << " ("
           << static_cast<int>(t > 0 ? writer.Writes() / t : 0) << " per second)  pose roll "
           << writer.Roll() << " pitch " << writer.Pitch() << " heave " << writer.Heave() << "\n";
    if (options->cueing) {
      kelma_pose pose{};
      pose.size = sizeof(pose);
      kelmaGetPose(&pose);
      screen << "cueing pose sent: roll " << pose.roll << " pitch " << pose.pitch << " yaw "
             << pose.yaw << " rad, surge " << pose.surge << " sway " << pose.sway << " heave "
             << pose.heave << " m; clamps " << kelmaGetCueingClamps() << "\n";
    }
    screen << "safety: host " << (writer.Paused() ? "PAUSED" : "writing") << ", watchdog "
           << kelmaGetHostTimeout() << " ms: " << (parked ? "PARKED" : "not parked")
           << "; reconnection " << (kelmaGetReconnect() ? "on" : "off") << ": "
           << (reconnecting ? "RECONNECTING"
               : ready      ? "ready"
                            : "not ready");
    if (plug.Active()) {
      screen << "; simulated cable " << plug.Cable();
    }
    screen << "\n";
    if (feed.Active()) {
      screen << "platform received " << feed.Messages() << " position messages, "
             << static_cast<int>(cycleRate) << " per second\n";
      const std::vector<double>& targets = feed.Targets();
      for (std::size_t i = 0; i < 6; ++i) {
        screen << " axis" << i + 1 << " ";
        if (i < targets.size()) {
          screen << "[" << Bar(targets[i], 40) << "] " << static_cast<int>(targets[i] * 100) << "%";
        }
        screen << "\n";
      }
    }
    screen << "backlog:\n";
    for (std::size_t i = 0; i < 8; ++i) {
      screen << "  " << (i < recent.size() ? recent[i] : "") << "\n";
    }
    live.Draw(screen.str());
  }
  writer.Stop();
  const double drove = std::chrono::duration<double>(Clock::now() - start).count();
  const long writes = writer.Writes();

  const int finalState = kelmaGetState();
  const bool wasRunning = kelmaIsRunning();
  const int closed = kelmaClose();
  feed.Poll();
  DrainBacklog(recent, allMessages, 8);

  std::cout << "\nsummary\n";
  std::cout << "  host wrote " << writes << " packets in " << static_cast<int>(drove * 10) / 10.0
            << " s (about " << static_cast<int>(writes / drove) << " per second)\n";
  if (feed.Active()) {
    std::cout << "  platform received " << feed.Messages() << " position messages (about "
              << static_cast<int>(feed.Messages() / drove) << " per second)\n";
  }
  std::cout << "  final state " << finalState << " (" << StateName(finalState) << "), running "
            << (wasRunning ? "yes" : "no") << ", kelmaClose returned " << closed << "\n";
  std::cout << "  backlog messages: " << allMessages.size() << "\n";
  std::cout << "  parks seen: " << parks << ", reconnections: "
            << std::count(allMessages.begin(), allMessages.end(), "Reconnecting to the KELMA.")
            << "\n";
  if (privateFolder) {
    std::error_code ignored;
    std::filesystem::remove_all(*privateFolder, ignored);
  }
  const bool moved = !feed.Active() || feed.Messages() > 0;
  return (wasRunning && closed == 0 && moved) ? 0 : 1;
}
