// The library's engine as kelmactl drives it: a client context on the ports of --port, on the
// library's own order of ports, or on the simulated controller. kelmactl talks to the serial
// controller only: the LAN fallback gets no interface to ping.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/client_context.h"
#include "serial/port_discovery.h"

namespace kelmactl {

class SimulatedController;

// A folder of its own under the temporary folder, removed again: a remembered-port file that
// --port must neither read nor change.
class PrivateFolder {
 public:
  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // Ends in the path separator.
  std::string Path() const;

 private:
  std::filesystem::path path_;
};

// Where to look for the controller: only `port` when given, else the library's own order
// (remembered port, then the system's ports); with `seat`, only the controller with that serial
// number, whose port is remembered under the number.
KELMASDK::DiscoverySource Discovery(const std::optional<std::string>& port,
                                    std::unique_ptr<PrivateFolder>& folder,
                                    const std::optional<std::string>& seat = std::nullopt);

// Why SERIAL cannot be given to --seat (over 63 bytes, a control character); none when it can.
std::optional<std::string> SeatProblem(const std::string& serial);

// Throws UsageError when --port is no port name, --seat no serial number, or both are given.
void CheckPortAndSeat(const std::optional<std::string>& port,
                      const std::optional<std::string>& seat);

class Session {
 public:
  // Nothing is opened yet.
  Session(const std::optional<std::string>& port, bool simulate,
          const std::optional<std::string>& seat = std::nullopt);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  KELMASDK::ClientContext& Context() { return *context_; }
  // Opens (the port search runs here) and waits for the start-up to end. True when the
  // controller runs; false with the reason otherwise.
  bool Start(std::string& why);
  void Close();
  const SimulatedController* Simulator() const { return simulator_.get(); }

 private:
  std::unique_ptr<PrivateFolder> folder_;
  std::shared_ptr<SimulatedController> simulator_;
  std::unique_ptr<KELMASDK::ClientContext> context_;
};

// The name of a connection state.
const char* StateName(int state);

}  // namespace kelmactl
