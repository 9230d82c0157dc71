#include "seat_session.h"

#include <chrono>
#include <thread>

#include "cli.h"

namespace kelmactl {
namespace {

void Require(int result, const std::string& what) {
  if (result != 0) {
    throw Failure("the library refused " + what + " (" + std::to_string(result) + ")");
  }
}

}  // namespace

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

SeatSession::SeatSession(const std::optional<std::string>& port, bool simulate,
                         const std::optional<std::string>& seat)
    : seat_(kelma_seat_create()) {
  if (seat_ == nullptr) {
    throw Failure("the library could not make a seat handle");
  }
  try {
    Require(kelma_seat_select_links(seat_, KELMA_LINKS_SERIAL), "the serial link");
    if (simulate) {
      // The four-axis model, as the simulated controller always was.
      Require(kelma_seat_select_virtual(seat_, 0), "the virtual controller");
    } else if (port) {
      Require(kelma_seat_select_port(seat_, port->c_str()), "the port " + *port);
    } else if (seat) {
      Require(kelma_seat_select_serial(seat_, seat->c_str()), "the serial number " + *seat);
    }
    kelma_seat_load_profile(seat_, "");
  } catch (...) {
    kelma_seat_destroy(seat_);
    throw;
  }
}

SeatSession::~SeatSession() { kelma_seat_destroy(seat_); }

bool SeatSession::Start(std::string& why) {
  // In the background: the state reads Initial until the search and the start-up have ended.
  if (kelma_seat_open_async(seat_) != 0) {
    why = "the seat could not be opened";
    return false;
  }
  while (kelma_seat_get_state(seat_) == KELMA_STATE_INITIAL) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int state = kelma_seat_get_state(seat_);
  if (state > KELMA_STATE_INITIAL) {
    return true;
  }
  why = "the controller did not start: " + StateText(state);
  return false;
}

void SeatSession::Close() { kelma_seat_close(seat_); }

std::string StateText(int state) {
  return "state " + std::to_string(state) + " (" + kelma_state_name(state) + ")";
}

}  // namespace kelmactl
