#include "serial/port_claims.h"

#include <mutex>
#include <set>
#include <utility>

namespace KELMASDK {
namespace {

struct Claims {
  std::mutex lock;
  std::set<std::string> names;
};

// Never destroyed: a detached update thread (an object destroyed from its own callback) may
// release its port while the process exits.
Claims& AllClaims() {
  static Claims* const claims = new Claims();
  return *claims;
}

}  // namespace

PortClaim::PortClaim(const std::string& portName) : name_(portName) {
  Claims& claims = AllClaims();
  const std::lock_guard<std::mutex> guard(claims.lock);
  held_ = claims.names.insert(name_).second;
}

PortClaim::~PortClaim() { Release(); }

PortClaim::PortClaim(PortClaim&& other) noexcept
    : name_(std::move(other.name_)), held_(std::exchange(other.held_, false)) {}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
  if (this != &other) {
    Release();
    name_ = std::move(other.name_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void PortClaim::Release() noexcept {
  if (!held_) {
    return;
  }
  held_ = false;
  Claims& claims = AllClaims();
  const std::lock_guard<std::mutex> guard(claims.lock);
  claims.names.erase(name_);
}

bool PortClaimed(const std::string& portName) {
  Claims& claims = AllClaims();
  const std::lock_guard<std::mutex> guard(claims.lock);
  return claims.names.count(portName) != 0;
}

}  // namespace KELMASDK
