// The serial row's start-up and record, and the serial bridge as the environment makes it.
#include "engine/serial_link.h"

#include <memory>

#include "engine/client_context.h"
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
  source.stopSignal = &context.exchange->stopSignal;
  return source;
}

}  // namespace

DeviceConnection& SerialLink::Publish(std::unique_ptr<DeviceConnection> fresh) {
  const std::unique_ptr<DeviceConnection> replaced = std::move(ownedConnection);
  ownedConnection = std::move(fresh);
  connectionsPublished.fetch_add(1);
  // Returns once no host thread reads the replaced connection; it is deleted on return.
  connection.Replace(ownedConnection.get());
  return *ownedConnection;
}

bool SerialLink::Start(ClientContext& context) {
  const DeviceConnection& started = Publish(std::make_unique<DeviceConnection>(
      std::weak_ptr<Bridge>(bridge), StartUpPause(*context.exchange)));
  // A start-up that a stop cut short (state 9) goes the failed way too: no loop follows.
  if (!IsStartupComplete(started.state.load())) {
    LogError(context);
    return false;
  }
  return true;
}

void SerialLink::DescribeSeat(kelma_seat_info& info) const {
  const DeviceConnection* started = ownedConnection.get();
  if (started == nullptr) {
    return;
  }
  info.model = started->model;
  CopyInfoText(info.serial_number, started->serialNumber);
  if (bridge) {
    CopyInfoText(info.identification, bridge->GetDeviceName());
    if (const auto* serial = dynamic_cast<const DeviceBridge*>(bridge.get())) {
      CopyInfoText(info.port, serial->PortName());
    }
  }
}

const ControllerModel* SerialLink::Model() const noexcept {
  return &ModelOfDevice(ownedConnection->model);
}

std::shared_ptr<Bridge> MakeSerialLink(ClientContext& context) {
  if (context.environment.makeBridge) {
    return context.environment.makeBridge();
  }
  auto made = std::make_shared<DeviceBridge>(SourceOf(context));
  // Close ends the link's waits, whatever the controller does.
  made->EndReadsOn(context.exchange->stopRequested, &context.exchange->stopSignal);
  return made;
}

}  // namespace KELMASDK
