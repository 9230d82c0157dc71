#include "serial/port_claims.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace KELMASDK {
namespace {

// How often a waiting search looks at its stop flag.
constexpr std::chrono::milliseconds kStopLook{20};

struct Claims {
  std::mutex lock;
  std::condition_variable changed;
  // Each held name, and whether its holder drives it (false: it only probes it).
  std::map<std::string, bool> names;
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
  held_ = claims.names.try_emplace(name_, false).second;
}

PortClaim PortClaim::AfterProbes(const std::string& portName, const std::atomic<bool>* stop) {
  PortClaim claim;
  claim.name_ = portName;
  Claims& claims = AllClaims();
  std::unique_lock<std::mutex> guard(claims.lock);
  for (;;) {
    const auto [at, added] = claims.names.try_emplace(portName, false);
    if (added) {
      claim.held_ = true;
      return claim;
    }
    if (at->second || (stop != nullptr && stop->load())) {
      return claim;
    }
    claims.changed.wait_for(guard, kStopLook);
  }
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

void PortClaim::Keep() noexcept {
  if (!held_) {
    return;
  }
  Claims& claims = AllClaims();
  {
    const std::lock_guard<std::mutex> guard(claims.lock);
    claims.names[name_] = true;
  }
  claims.changed.notify_all();
}

void PortClaim::Release() noexcept {
  if (!held_) {
    return;
  }
  held_ = false;
  Claims& claims = AllClaims();
  {
    const std::lock_guard<std::mutex> guard(claims.lock);
    claims.names.erase(name_);
  }
  claims.changed.notify_all();
}

bool PortClaimed(const std::string& portName) {
  Claims& claims = AllClaims();
  const std::lock_guard<std::mutex> guard(claims.lock);
  return claims.names.count(portName) != 0;
}

}  // namespace KELMASDK
