// A dashboard serving the page for a seat that this process drives: kelmactl dashboard's own,
// and the one `kelmactl play --dashboard` runs beside the game's telemetry.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli.h"
#include "dashboard_guard.h"
#include "dashboard_source.h"
#include "kelma.h"

namespace kelmactl {

struct DashboardOptions {
  ListenAddress listen;
  // The profile to edit; none: the one the library says is active.
  std::optional<std::string> profile;
  // The port the command chose (shown until the seat says which it found).
  std::string port;
};

// Takes `--NAME HOST:PORT` (the listener) and --allow-remote; a usage error when the address is
// beyond loopback without --allow-remote.
ListenAddress TakeListen(Arguments& args, const char* name);

class RunningDashboard {
 public:
  // Listens (a Failure when it cannot) and serves from then on; the seat may open later.
  RunningDashboard(kelma_seat* seat, const DashboardOptions& options);
  // For a seat reached otherwise (a local channel); the dashboard keeps the source.
  RunningDashboard(std::unique_ptr<SeatSource> source, const DashboardOptions& options);
  ~RunningDashboard();
  RunningDashboard(const RunningDashboard&) = delete;
  RunningDashboard& operator=(const RunningDashboard&) = delete;

  // False once a channel's seat has gone (its host ended or switched the channel off).
  bool SourceOpen() const;
  // The address to open, with the token.
  std::string Address() const;
  // The lines to print: the address, the limits and, for a listener beyond loopback, a warning.
  std::string Announcement() const;

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelmactl
