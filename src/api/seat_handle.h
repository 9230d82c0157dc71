// What a kelma_seat handle is: one object's context, the seat it has chosen, and the lock that
// orders its opens, closes and choices.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/client_context.h"
#include "kelma.h"

namespace KELMASDK {

// A seat chosen by one handle of this process: a serial number or a port name, held for the
// handle alone. Empty when the handle has made no choice.
class SeatChoice {
 public:
  SeatChoice() = default;
  ~SeatChoice();
  SeatChoice(const SeatChoice&) = delete;
  SeatChoice& operator=(const SeatChoice&) = delete;

  // Takes the key ("serial:..." or "port:..."); false, keeping the choice as it was, when
  // another handle holds it. An empty key clears the choice.
  bool Choose(const std::string& key);

 private:
  void Release() noexcept;
  std::string key_;
};

// The text that is not usable as a serial number to look for (nullptr when it is): longer
// than 63 bytes or holding a control character.
const char* SerialNumberFault(const std::string& serial) noexcept;
// The same for a port name: empty handled by the caller; longer than 63 bytes, control
// characters, or a path (a leading separator, a backslash, a drive colon, a "." or ".." part).
const char* PortNameFault(const std::string& port) noexcept;

// "{serial}" and "{port}" in the path, replaced by `name` (characters other than ASCII letters,
// digits, '-' and '_' as '_').
std::string ResolveRecordingPath(const std::string& path, const std::string& name);

}  // namespace KELMASDK

struct kelma_seat {
  kelma_seat();
  ~kelma_seat();
  kelma_seat(const kelma_seat&) = delete;
  kelma_seat& operator=(const kelma_seat&) = delete;

  // Freed by Destroy, which may leave that to the update thread.
  KELMASDK::ClientContext* context;
  std::mutex lifecycle;
  KELMASDK::SeatChoice choice;
  // The handle's number in this process, from 1: names its recordings when it has no choice.
  uint32_t number;
  // Opened in the background, and the connections published before: until the run publishes
  // its own, the state reads KELMA_STATE_INITIAL (the search and start-up are under way).
  std::atomic<bool> background{false};
  std::atomic<uint32_t> publishedAtOpen{0};
  // The links chosen by kelma_seat_select_links and kelma_seat_select_virtual (under
  // `lifecycle`): whether the serial ports may be used, and the virtual controller's model (-1:
  // none).
  bool serialLinks = true;
  int virtualModel = -1;
};
