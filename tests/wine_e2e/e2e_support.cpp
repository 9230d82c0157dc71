/*
 * Connects the tests to the simulators through the environment and plain files. A Simulator
 * derives two paths from its port: a log that it reads and a control file that it appends to. Each
 * query reads the whole log again and keeps nothing, so the waiting methods simply repeat the
 * query until it holds or the limit passes.
 */
#include "e2e_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace e2e {

// An unset variable and an empty one look the same to the caller; a std::string must not be built
// from null.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Simulator::Simulator(const char* variable) : port_(Env(variable)) {
  if (!port_.empty()) {
    logPath_ = Env("KELMA_E2E_LOGS") + "\\" + port_ + ".log";
    controlPath_ = Env("KELMA_E2E_LOGS") + "\\" + port_ + ".control";
  }
}

std::vector<std::string> Simulator::Commands() const {
  std::vector<std::string> commands;
  std::ifstream log(logPath_, std::ios::binary);
  std::string line;
  // The first line is the simulator's terminal; a last line without its line end is still
  // being written.
  bool first = true;
  while (std::getline(log, line)) {
    // getline sets eof only if it runs out before a line feed: of "d;" with its line feed and then
    // "p33", the second is dropped until a later call finds it whole.
    if (log.eof()) {
      break;
    }
    // "# plugged PATH" marks a terminal plugged in again.
    if (!first && line.rfind("# ", 0) != 0) {
      commands.push_back(line);
    }
    first = false;
  }
  return commands;
}

std::vector<std::string> Simulator::MotionCommands() const {
  const std::vector<std::string> all = Commands();
  // Searches for the first "key;", so the commands of a later start-up are included.
  const auto key = std::find(all.begin(), all.end(), "key;");
  return key == all.end() ? std::vector<std::string>{}
                          : std::vector<std::string>(key + 1, all.end());
}

bool Simulator::WaitForCommand(const std::string& command, std::chrono::milliseconds limit) const {
  return WaitFor(
      [&] {
        const std::vector<std::string> all = Commands();
        return std::find(all.begin(), all.end(), command) != all.end();
      },
      limit);
}

bool Simulator::WaitForCommands(std::size_t count, std::chrono::milliseconds limit) const {
  // Counts from the start of the log, including commands that were there before the call.
  return WaitFor([&] { return Commands().size() >= count; }, limit);
}

std::size_t Simulator::Plugs() const {
  std::ifstream log(logPath_, std::ios::binary);
  std::size_t plugs = 1;
  std::string line;
  while (std::getline(log, line)) {
    if (!log.eof() && line.rfind("# plugged ", 0) == 0) {
      ++plugs;
    }
  }
  return plugs;
}

void Simulator::Control(const std::string& line) const {
  std::ofstream control(controlPath_, std::ios::binary | std::ios::app);
  control << line << "\n";
}

void RememberPort(const std::string& port, const std::wstring& fileName) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns a path ending in a backslash, so none is added.
  const std::wstring folder = std::wstring(temp, length) + L"Travenor\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::ofstream file((folder + fileName).c_str(), std::ios::binary | std::ios::trunc);
  // No line end: it would be part of the name.
  file << port;
}

_kelma_data_packet InitialPacket() {
  _kelma_data_packet packet{};
  // An axis at 0.5 goes out as 80, hence the "p80808080;" that tests wait for.
  packet.axis1 = packet.axis2 = packet.axis3 = packet.axis4 = packet.axis5 = packet.axis6 = 0.5F;
  packet.speedAxis123 = packet.speedAxis4 = 1.0F;
  packet.accelAxis123 = packet.accelAxis4 = 0.5F;
  packet.rotationMR = packet.gravityMR = 1.0F;
  return packet;
}

}  // namespace e2e
