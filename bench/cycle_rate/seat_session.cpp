#include "seat_session.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/client_operations.h"

namespace KELMASDK::bench {

namespace {

std::string MakePrivateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelma-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder");
  }
  return pattern;
}

}  // namespace

SeatSession::SeatSession(sim::ControllerOptions options)
    : folder_(MakePrivateFolder()),
      controller_(std::make_unique<sim::ControllerSim>(std::move(options))) {
  Environment env;
  const std::string port = controller_->PortName();
  const std::string folder = (std::filesystem::path(folder_) / "").string();
  env.listSerialPorts = [port] { return std::vector<std::string>{port}; };
  env.portFileFolder = [folder] { return folder; };
  env.listInterfaces = [] { return std::vector<platform::Ipv4Interface>{}; };
  context_ = std::make_unique<ClientContext>(std::move(env));
}

SeatSession::~SeatSession() {
  Close(*context_);
  context_.reset();
  controller_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool SeatSession::OpenAndWaitForFirstCycle(char letter) {
  if (Open(*context_) != 0) {
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& command : controller_->Commands()) {
      if (command.starts_with(letter)) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace KELMASDK::bench
