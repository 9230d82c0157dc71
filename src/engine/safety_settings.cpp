#include "engine/safety_settings.h"

#include "platform/clock.h"

namespace KELMASDK {

int SetHostTimeout(ClientContext& context, int milliseconds) noexcept {
  if (milliseconds != kHostTimeoutOff &&
      (milliseconds < kMinHostTimeoutMs || milliseconds > kMaxHostTimeoutMs)) {
    return -1;
  }
  if (milliseconds != kHostTimeoutOff) {
    context.watchdog.armedNs.store(platform::MonotonicNowNs());
  }
  const int32_t before = context.watchdog.timeoutMs.exchange(milliseconds);
  if (milliseconds != kHostTimeoutOff && milliseconds != before) {
    // A loop that waits without a deadline, or with the old one, takes the new one into
    // account only when it wakes with work: it is woken with new data, and runs no cycle when
    // neither a Write nor an origin mode change came with it. Switching off needs no wake: a
    // deadline that passes finds the watchdog off and does nothing.
    context.watchdog.changed.store(true);
    context.exchange->newData.store(true);
    context.exchange->Wake();
  }
  return 0;
}

int GetHostTimeout(const ClientContext& context) noexcept {
  return context.watchdog.timeoutMs.load();
}

bool IsParked(const ClientContext& context) noexcept { return context.watchdog.parked.load(); }

void SetReconnect(ClientContext& context, bool on) noexcept { context.reconnect.store(on); }

bool GetReconnect(const ClientContext& context) noexcept { return context.reconnect.load(); }

bool IsReady(const ClientContext& context) noexcept {
  if (!context.ready.load()) {
    return false;
  }
  // While the watchdog is armed, a cycle stuck in its exchange for longer than the reply
  // time-out (a controller in a loop of button reports or of bytes without a line end) moves
  // nothing the host writes.
  const int64_t cycleStart = context.watchdog.cycleStartNs.load();
  return context.watchdog.timeoutMs.load() == 0 || cycleStart == 0 ||
         platform::MonotonicNowNs() - cycleStart <= int64_t{kReplyTimeoutMs} * 1'000'000;
}

}  // namespace KELMASDK
