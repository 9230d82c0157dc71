#include "session.h"

#include <random>
#include <thread>

#include "cli.h"
#include "engine/client_operations.h"
#include "engine/profile_operations.h"
#include "engine/status_queries.h"
#include "simulated_controller.h"

namespace kelmactl {

using namespace KELMASDK;

PrivateFolder::PrivateFolder() {
  namespace fs = std::filesystem;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("kelmactl-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no private folder could be made in the temporary folder");
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string PrivateFolder::Path() const {
  const std::u8string utf8 = (path_ / "").u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::optional<std::string> SeatProblem(const std::string& serial) {
  if (serial.empty() || serial.size() > 63) {
    return "--seat takes a serial number of 1 to 63 bytes";
  }
  for (const char c : serial) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return "--seat: the serial number holds a control character";
    }
  }
  return std::nullopt;
}

void CheckPortAndSeat(const std::optional<std::string>& port,
                      const std::optional<std::string>& seat) {
  if (port) {
    if (auto problem = PortNameProblem(*port)) {
      throw UsageError(*problem);
    }
  }
  if (seat) {
    if (auto problem = SeatProblem(*seat)) {
      throw UsageError(*problem);
    }
    if (port) {
      throw UsageError("--port and --seat exclude each other");
    }
  }
}

DiscoverySource Discovery(const std::optional<std::string>& port,
                          std::unique_ptr<PrivateFolder>& folder,
                          const std::optional<std::string>& seat) {
  DiscoverySource source;
  if (seat) {
    source.serialNumber = *seat;
    source.portFileName = PortFileNameFor(*seat);
  }
  if (port) {
    folder = std::make_unique<PrivateFolder>();
    const std::string name = *port;
    // A chosen port: that port or nothing (no LAN unit stands in for it).
    source.portName = name;
    source.listPorts = [name] { return std::vector<std::string>{name}; };
    source.portFileFolder = folder->Path();
  }
  return source;
}

Session::Session(const std::optional<std::string>& port, bool simulate,
                 const std::optional<std::string>& seat) {
  Environment env;
  if (simulate) {
    simulator_ = std::make_shared<SimulatedController>();
    env.makeBridge = [simulator = simulator_] { return simulator; };
  } else {
    const DiscoverySource source = Discovery(port, folder_, seat);
    env.listSerialPorts = source.listPorts ? source.listPorts : ListSerialPorts;
    env.portName = source.portName;
    env.serialNumber = source.serialNumber;
    env.portFileName = source.portFileName;
    const std::string folder = source.portFileFolder;
    env.portFileFolder = [folder] { return folder.empty() ? GetPortFileFolder() : folder; };
  }
  env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
  // KELMA_RECORD records what kelmactl drives too (a replay of a replay, for instance).
  env.recordingPath = SystemEnvironment().recordingPath;
  context_ = std::make_unique<ClientContext>(std::move(env));
  // What kelmactl sends is already what it should be (a recording holds the pose after the
  // profile of its drive): no profile of the user's folder applies on top.
  KELMASDK::LoadProfile(*context_, "");
}

Session::~Session() { Close(); }

bool Session::Start(std::string& why) {
  KELMASDK::Open(*context_);
  // The connection is published once its start-up has ended; without a controller the thread
  // goes on to the LAN discovery, which finds nobody, and ends.
  while (context_->links.serial.connection.Current() == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int state = context_->links.serial.connection.Current()->state.load();
  if (state > Initial) {
    return true;
  }
  why = "the controller did not start: state " + std::to_string(state) + " (" + StateName(state) +
        ")";
  return false;
}

void Session::Close() {
  if (context_) {
    KELMASDK::Close(*context_);
  }
}

const char* StateName(int state) {
  static const char* const names[] = {"NoDevice", "UnknownDevice", "OriginFailed", "OriginTimeout",
                                      "ShutDown", "SerialTimeout", "Initial",      "Running",
                                      "Stopped",  "Restart"};
  if (state < 0) {
    return "NotOpen";
  }
  return state < 10 ? names[state] : "Unknown";
}

}  // namespace kelmactl
