// A controller's console: the serial link and the device connection's start-up on the calling
// thread, then raw commands and reply lines for a person at a terminal.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "api/seat_handle.h"
#include "kelma.h"
#include "protocol/device_connection.h"
#include "serial/device_bridge.h"
#include "serial/port_discovery.h"

struct kelma_console {
  std::shared_ptr<KELMASDK::DeviceBridge> bridge;
  std::unique_ptr<KELMASDK::DeviceConnection> connection;
  bool Started() const {
    return connection != nullptr && connection->state.load() > KELMASDK::Initial;
  }
};

KELMA_EXTERN_C kelma_console* kelma_console_open(const char* port, const char* serial) {
  try {
    const std::string portName = port != nullptr ? port : "";
    const std::string serialNumber = serial != nullptr ? serial : "";
    if ((!portName.empty() && KELMASDK::PortNameFault(portName) != nullptr) ||
        (!serialNumber.empty() && KELMASDK::SerialNumberFault(serialNumber) != nullptr)) {
      return nullptr;
    }
    KELMASDK::DiscoverySource source;
    source.listPorts = KELMASDK::ListSerialPorts;
    source.portFileFolder = KELMASDK::GetPortFileFolder();
    if (!portName.empty()) {
      source.portName = portName;
    } else if (!serialNumber.empty()) {
      source.serialNumber = serialNumber;
      source.portFileName = KELMASDK::PortFileNameFor(serialNumber);
    }
    auto console = std::make_unique<kelma_console>();
    console->bridge = std::make_shared<KELMASDK::DeviceBridge>(source);
    console->connection = std::make_unique<KELMASDK::DeviceConnection>(
        std::weak_ptr<KELMASDK::Bridge>(console->bridge));
    return console.release();
  } catch (const std::exception&) {
    return nullptr;
  }
}

KELMA_EXTERN_C int kelma_console_state(const kelma_console* console) {
  return console == nullptr || console->connection == nullptr ? -1
                                                              : console->connection->state.load();
}

KELMA_EXTERN_C int kelma_console_send(kelma_console* console, const char* command) {
  if (console == nullptr || command == nullptr || !console->Started()) {
    return -1;
  }
  try {
    console->bridge->Send(command);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C int kelma_console_receive(kelma_console* console, char* line, int size) {
  if (console == nullptr || line == nullptr || size < 1 || !console->Started()) {
    return -1;
  }
  try {
    const std::string reply = console->bridge->Receive();
    if (reply == KELMASDK::kReplyTimeOut) {
      line[0] = '\0';
      return 0;
    }
    const std::size_t n = std::min(reply.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(line, reply.data(), n);
    line[n] = '\0';
    return 1;
  } catch (const std::exception&) {
    return -1;
  }
}

KELMA_EXTERN_C void kelma_console_close(kelma_console* console) {
  if (console != nullptr) {
    // The connection holds the link weakly: it goes first.
    console->connection.reset();
    delete console;
  }
}
