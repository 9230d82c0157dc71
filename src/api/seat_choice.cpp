// The seats that the handles of this process hold, and what a usable
// serial number or port name is.
#include <mutex>
#include <set>
#include <string>

#include "api/seat_handle.h"

namespace KELMASDK {
namespace {

constexpr std::size_t kMaxNameBytes = 63;

struct Held {
  std::mutex lock;
  std::set<std::string> seats;
};

// Never destroyed, as the port claims: a handle may let go while the process exits.
Held& AllHeld() {
  static Held* const held = new Held();
  return *held;
}

bool HasControlCharacter(const std::string& text) noexcept {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  return false;
}

}  // namespace

SeatChoice::~SeatChoice() { Release(); }

bool SeatChoice::Choose(const std::string& key) {
  Held& held = AllHeld();
  const std::lock_guard<std::mutex> guard(held.lock);
  if (key == key_) {
    return true;
  }
  if (!key.empty() && !held.seats.insert(key).second) {
    return false;
  }
  if (!key_.empty()) {
    held.seats.erase(key_);
  }
  key_ = key;
  return true;
}

void SeatChoice::Release() noexcept {
  if (key_.empty()) {
    return;
  }
  Held& held = AllHeld();
  const std::lock_guard<std::mutex> guard(held.lock);
  held.seats.erase(key_);
  key_.clear();
}

const char* SerialNumberFault(const std::string& serial) noexcept {
  if (serial.size() > kMaxNameBytes) {
    return "The serial number to look for is longer than 63 bytes.";
  }
  if (HasControlCharacter(serial)) {
    return "The serial number to look for holds a control character.";
  }
  return nullptr;
}

const char* PortNameFault(const std::string& port) noexcept {
  if (port.size() > kMaxNameBytes) {
    return "The port name is longer than 63 bytes.";
  }
  if (HasControlCharacter(port)) {
    return "The port name holds a control character.";
  }
  const bool path = port.front() == '/' || port.find('\\') != std::string::npos ||
                    port.find(':') != std::string::npos || port == "." || port == ".." ||
                    port.rfind("./", 0) == 0 || port.rfind("../", 0) == 0 ||
                    port.find("/./") != std::string::npos ||
                    port.find("/../") != std::string::npos || port.back() == '/' ||
                    (port.size() >= 2 && port.compare(port.size() - 2, 2, "/.") == 0) ||
                    (port.size() >= 3 && port.compare(port.size() - 3, 3, "/..") == 0);
  if (path) {
    return "The port name is a path; give the name as the seat list gives it.";
  }
  return nullptr;
}

std::string ResolveRecordingPath(const std::string& path, const std::string& name) {
  std::string safe;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '_';
    safe.push_back(plain ? c : '_');
  }
  std::string resolved = path;
  for (const std::string placeholder : {"{serial}", "{port}"}) {
    for (std::string::size_type at = resolved.find(placeholder); at != std::string::npos;
         at = resolved.find(placeholder, at + safe.size())) {
      resolved.replace(at, placeholder.size(), safe);
    }
  }
  return resolved;
}

}  // namespace KELMASDK
