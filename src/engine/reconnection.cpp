#include "engine/reconnection.h"

#include <memory>

#include "engine/update_thread.h"
#include "log/log.h"
#include "platform/clock.h"
#include "serial/device_bridge.h"

namespace KELMASDK {
namespace {

constexpr int64_t kSettleNs = 1'000'000'000;

DiscoverySource SourceOf(const ClientContext& context) {
  DiscoverySource source;
  source.listPorts = context.environment.listSerialPorts;
  if (context.environment.portFileFolder) {
    source.portFileFolder = context.environment.portFileFolder();
  }
  source.portName = context.environment.portName;
  source.serialNumber = context.environment.serialNumber;
  source.portFileName = context.environment.portFileName;
  // Close ends the search between two probes and every probe's reads.
  source.stop = &context.exchange->stopRequested;
  return source;
}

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

std::shared_ptr<Bridge> MakeSerialLink(ClientContext& context) {
  if (context.environment.makeBridge) {
    return context.environment.makeBridge();
  }
  auto bridge = std::make_shared<DeviceBridge>(SourceOf(context));
  // Close ends the link's waits, whatever the controller does.
  bridge->EndReadsOn(context.exchange->stopRequested);
  return bridge;
}

bool Reconnect(ClientContext& context) {
  PacketExchange& exchange = *context.exchange;
  Debug::Log("Reconnecting to the KELMA.");
  // The context holds the one owning reference: this closes the port.
  context.bridge.reset();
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
    context.bridge = std::move(bridge);
    auto fresh = std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(context.bridge),
                                                    StartUpPause(exchange));
    if (fresh->state.load() >= Running) {
      // Published only now: while the search went on, the status queries kept reading the
      // lost connection, and a failed attempt leaves nothing behind.
      PublishConnection(context, std::move(fresh));
      return !WaitForStopUntil(exchange,
                               platform::DeadlineAfter(platform::MonotonicNowNs(), kSettleNs));
    }
    if (const char* message = StateMessage(fresh->state.load())) {
      Debug::Log(message);
    }
    fresh.reset();
    context.bridge.reset();
  }
}

}  // namespace KELMASDK
