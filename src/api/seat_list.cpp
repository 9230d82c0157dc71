// The seat list and the names of the states.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "engine/seat_survey.h"
#include "kelma.h"
#include "log/log.h"

namespace {

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

std::string AddressText(const KELMASDK::platform::Ipv4Endpoint& endpoint) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", (endpoint.address >> 24) & 0xFFU,
                (endpoint.address >> 16) & 0xFFU, (endpoint.address >> 8) & 0xFFU,
                endpoint.address & 0xFFU, static_cast<unsigned>(endpoint.port));
  return text;
}

}  // namespace

KELMA_EXTERN_C int kelma_seat_list(kelma_seat_info* seats, int capacity, int time_limit_ms) {
  if (capacity < 0 || (seats == nullptr && capacity > 0) || time_limit_ms < 0) {
    KELMASDK::Debug::Log("The seat list needs room for its entries and a time limit of 0 or more.");
    return KELMA_SEAT_BAD_ARGUMENT;
  }
  try {
    const std::vector<KELMASDK::SeatFound> found =
        KELMASDK::SurveySeats(KELMASDK::SystemEnvironment(), time_limit_ms);
    const std::size_t filled = std::min(found.size(), static_cast<std::size_t>(capacity));
    for (std::size_t i = 0; i < filled; ++i) {
      const KELMASDK::SeatFound& seat = found[i];
      kelma_seat_info& info = seats[i];
      info = kelma_seat_info{};
      info.lan = seat.lan ? 1 : 0;
      info.model = seat.model;
      CopyText(info.port, seat.port);
      CopyText(info.identification, seat.identification);
      CopyText(info.serial_number, seat.serialNumber);
      CopyText(info.address, seat.lan ? AddressText(seat.address) : std::string());
    }
    return static_cast<int>(std::min<std::size_t>(found.size(), 0x7FFFFFFF));
  } catch (const std::exception&) {
    return 0;
  }
}

KELMA_EXTERN_C const char* kelma_state_name(int state) {
  switch (state) {
    case KELMA_STATE_NOT_OPEN:
      return "Not open";
    case KELMA_STATE_NO_DEVICE:
      return "No KELMA";
    case KELMA_STATE_UNKNOWN_DEVICE:
      return "Unknown device";
    case KELMA_STATE_ORIGIN_FAILED:
      return "Origin failed";
    case KELMA_STATE_ORIGIN_TIMEOUT:
      return "Origin time-out";
    case KELMA_STATE_SHUT_DOWN:
      return "Shut down";
    case KELMA_STATE_SERIAL_TIMEOUT:
      return "Serial number time-out";
    case KELMA_STATE_INITIAL:
      return "Initial";
    case KELMA_STATE_RUNNING:
      return "Running";
    case KELMA_STATE_STOPPED:
      return "Stopped";
    case KELMA_STATE_RESTART:
      return "Restart";
    default:
      return "Unknown state";
  }
}
