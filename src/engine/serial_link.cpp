// The serial row of the link table, and the serial bridge as the environment makes it.
#include <memory>

#include "engine/client_context.h"
#include "engine/cycle_link.h"
#include "engine/reconnection.h"
#include "engine/update_thread.h"
#include "serial/device_bridge.h"

namespace KELMASDK {
namespace {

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

bool SerialStart(ClientContext& context) {
  const DeviceConnection& connection = PublishConnection(
      context, std::make_unique<DeviceConnection>(std::weak_ptr<Bridge>(context.bridge),
                                                  StartUpPause(*context.exchange)));
  // A start-up that a stop cut short (state 9) goes the failed way too: no loop follows.
  if (!IsStartupComplete(connection.state.load())) {
    LogError(context);
    return false;
  }
  return true;
}

void SerialStop(ClientContext& /*context*/) {
  // Close releases the port once the thread has ended; a reconnection closes it itself.
}

// Until the loop ends: a lost link ends the loop rather than the link.
bool SerialActive(const ClientContext& /*context*/) { return true; }

int SerialState(const ClientContext& /*context*/, const DeviceConnection& connection) {
  return connection.state.load();
}

bool SerialRunning(const ClientContext& /*context*/, const DeviceConnection& connection) {
  return !IsStartupFailure(connection.state.load());
}

}  // namespace

const CycleLink kSerialLink{
    .start = SerialStart,
    .cycle = Update,
    .stop = SerialStop,
    .active = SerialActive,
    .state = SerialState,
    .running = SerialRunning,
    .recordFlag = 0,
};

std::shared_ptr<Bridge> MakeSerialLink(ClientContext& context) {
  if (context.environment.makeBridge) {
    return context.environment.makeBridge();
  }
  auto bridge = std::make_shared<DeviceBridge>(SourceOf(context));
  // Close ends the link's waits, whatever the controller does.
  bridge->EndReadsOn(context.exchange->stopRequested);
  return bridge;
}

}  // namespace KELMASDK
