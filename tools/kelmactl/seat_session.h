// A seat as kelmactl drives it, through the library's public seat handle: on the port of
// --port, the controller of --seat, the library's own order of ports, or the virtual controller
// built into the library. kelmactl talks to the serial controller only (no LAN discovery), and
// chooses no profile: what it sends is already what it should be (a recording holds the pose
// after the profile of its drive). KELMA_RECORD records what kelmactl drives too.
#pragma once

#include <optional>
#include <string>

#include "kelma.h"

namespace kelmactl {

// Why SERIAL cannot be given to --seat (over 63 bytes, a control character); none when it can.
std::optional<std::string> SeatProblem(const std::string& serial);

// Throws UsageError when --port is no port name, --seat no serial number, or both are given.
void CheckPortAndSeat(const std::optional<std::string>& port,
                      const std::optional<std::string>& seat);

class SeatSession {
 public:
  // Nothing is opened yet; throws Failure when the library refuses the choice.
  SeatSession(const std::optional<std::string>& port, bool simulate,
              const std::optional<std::string>& seat = std::nullopt);
  ~SeatSession();
  SeatSession(const SeatSession&) = delete;
  SeatSession& operator=(const SeatSession&) = delete;

  kelma_seat* Seat() { return seat_; }
  // Opens and waits for the start-up to end. True when the controller runs; false with the
  // reason otherwise.
  bool Start(std::string& why);
  void Close();

 private:
  kelma_seat* seat_;
};

// "state N (name)" of the seat's state.
std::string StateText(int state);

}  // namespace kelmactl
