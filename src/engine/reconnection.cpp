#include "engine/reconnection.h"

#include <memory>

#include "engine/serial_link.h"
#include "engine/update_thread.h"
#include "log/log.h"
#include "platform/clock.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSettleNs = 1'000'000'000;

}  // namespace

bool WaitForStopUntil(PacketExchange& exchange, int64_t deadlineNs) noexcept {
  for (;;) {
    // Read before the flag: a stop request after this test changes the counter.
    const uint32_t seen = exchange.wakeUp.Read();
    if (exchange.stopRequested.load()) {
      return true;
    }
    if (!exchange.wakeUp.WaitForChange(seen, deadlineNs)) {
      return exchange.stopRequested.load();
    }
  }
}

bool PauseUnlessStopped(PacketExchange& exchange, int64_t durationNs) noexcept {
  return !WaitForStopUntil(exchange,
                           platform::DeadlineAfter(platform::MonotonicNowNs(), durationNs));
}

RetryPause StartUpPause(PacketExchange& exchange) {
  return [&exchange](int64_t durationNs) { return PauseUnlessStopped(exchange, durationNs); };
}

bool Reconnect(ClientContext& context) {
  PacketExchange& exchange = *context.exchange;
  Debug::Log("Reconnecting to the KELMA.");
  // The context holds the one owning reference: this closes the port.
  context.links.serial.bridge.reset();
  const int64_t interval = context.environment.reconnectIntervalNs;
  for (;;) {
    if (WaitForStopUntil(exchange, platform::DeadlineAfter(platform::MonotonicNowNs(), interval))) {
      return false;
    }
    std::shared_ptr<Bridge> bridge = MakeSerialLink(context);
    if (bridge->GetDeviceName().empty()) {
      continue;  // nothing answered; the bridge closes what it opened
    }
    if (exchange.stopRequested.load()) {
      return false;
    }
    context.links.serial.bridge = std::move(bridge);
    auto fresh = std::make_unique<DeviceConnection>(
        std::weak_ptr<Bridge>(context.links.serial.bridge), StartUpPause(exchange));
    if (IsStartupComplete(fresh->state.load())) {
      // Published only now: while the search went on, the status queries kept reading the
      // lost connection, and a failed attempt leaves nothing behind.
      context.links.serial.Publish(std::move(fresh));
      return !WaitForStopUntil(exchange,
                               platform::DeadlineAfter(platform::MonotonicNowNs(), kSettleNs));
    }
    if (const char* message = StateMessage(fresh->state.load())) {
      Debug::Log(message);
    }
    fresh.reset();
    context.links.serial.bridge.reset();
  }
}

}  // namespace KELMASDK
