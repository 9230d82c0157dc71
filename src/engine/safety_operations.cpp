#include "engine/safety_operations.h"

#include <cstring>
#include <string>

#include "log/log.h"
#include "motion/safety_limits.h"

namespace KELMASDK {
namespace {

// The update thread takes the wish at its next cycle; a waiting one is woken for it. Only
// atomic operations and the wake word's system call (a futex wake, WakeByAddressAll).
void WakeForStop(ClientContext& context) noexcept {
  PacketExchange& exchange = *context.exchange;
  exchange.newData.store(true);
  exchange.Wake();
}

}  // namespace

int SetSafety(ClientContext& context, const kelma_safety* safety) {
  kelma_safety copy{};
  uint32_t size = 0;
  if (safety != nullptr) {
    std::memcpy(&size, safety, sizeof(size));
  }
  if (size != sizeof(kelma_safety)) {
    Debug::Log("Safety settings refused: the size field is not sizeof(kelma_safety).");
    return -1;
  }
  std::memcpy(&copy, safety, sizeof(copy));
  if (const char* field = InvalidSafetyField(copy)) {
    Debug::Log(std::string("Safety setting ") + field +
               " is out of range (docs/safety.md); nothing changed.");
    return -1;
  }
  context.safety.settings.Store(copy);
  context.safety.settingsSet.fetch_add(1, std::memory_order_release);
  return 0;
}

int GetSafety(const ClientContext& context, kelma_safety* safety) noexcept {
  if (safety == nullptr || safety->size != sizeof(kelma_safety)) {
    return -1;
  }
  *safety = context.safety.settings.Load();
  return 0;
}

int SafetyDefaultsFor(int actuators, kelma_safety* safety) noexcept {
  if (safety == nullptr || safety->size != sizeof(kelma_safety)) {
    return -1;
  }
  kelma_safety defaults{};
  if (!SafetyDefaults(actuators, defaults)) {
    return -1;
  }
  *safety = defaults;
  return 0;
}

int GetSafetyCuts(const ClientContext& context, uint64_t* counts, int capacity) noexcept {
  if (counts == nullptr || capacity < 0) {
    return -1;
  }
  const int filled = capacity < KELMA_SAFETY_CUT_COUNTS ? capacity : KELMA_SAFETY_CUT_COUNTS;
  for (int i = 0; i < filled; ++i) {
    counts[i] = context.safety.cuts[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
  }
  return KELMA_SAFETY_CUT_COUNTS;
}

int StopSeat(ClientContext& context) noexcept {
  context.safety.stopWanted.store(true);
  WakeForStop(context);
  return 0;
}

int ResumeSeat(ClientContext& context) noexcept {
  context.safety.stopWanted.store(false);
  WakeForStop(context);
  return 0;
}

int GetStopState(const ClientContext& context) noexcept {
  // A wish the update thread has not acted on yet reads as the way there.
  const int32_t state = context.safety.stopState.load();
  if (context.safety.stopWanted.load() && state == KELMA_STOP_NONE) {
    return KELMA_STOP_PARKING;
  }
  return state;
}

}  // namespace KELMASDK
