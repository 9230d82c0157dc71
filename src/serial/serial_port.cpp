#include "serial/serial_port.h"

#include <string>
#include <utility>

#include "kelma.h"
#include "platform/utf8.h"
#include "protocol/bridge.h"

namespace KELMASDK {

SerialPort::~SerialPort() { platform::ClosePort(handle); }

std::string SerialPort::ReadLine() {
  std::string line;
  std::size_t discarded = 0;
  for (;;) {
    char byte = 0;
    if (!opened || !platform::ReadPortByte(handle, byte)) {
      // Silence as long as T marks the end of whatever overlong line came before.
      discarding_ = false;
      return kReplyTimeOut;
    }
    if (discarding_) {
      if (byte == '\n') {
        discarding_ = false;
      } else if (++discarded >= kMaxReplyLine) {
        return kReplyTimeOut;
      }
      continue;
    }
    line.push_back(byte);
    if (byte == '\n') {
      break;
    }
    if (line.size() >= kMaxReplyLine) {
      discarding_ = true;
      return kReplyTimeOut;
    }
  }
  // Only the first carriage return goes, wherever it stands; then the terminating line feed.
  if (const std::size_t cr = line.find('\r'); cr != std::string::npos) {
    line.erase(cr, 1);
  }
  line.erase(line.find('\n'), 1);
  return line;
}

void SerialPort::SetTimeouts(uint32_t timeoutMs) noexcept {
  if (opened) {
    platform::SetPortTimeouts(handle, timeoutMs, timeoutMs);
  }
}

void SerialPort::PurgeReceived() noexcept {
  if (opened) {
    platform::PurgeReceived(handle);
  }
}

void SerialPort::Write(const std::string& bytes) noexcept {
  if (opened) {
    platform::WritePort(handle, bytes.data(), bytes.size());
  }
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::wstring& portName, bool logFailure) {
  auto port = std::make_unique<SerialPort>();
  port->handle = platform::OpenPort(portName);
  if (port->handle == platform::kInvalidPort) {
    if (logFailure) {
      // Appended in place: GCC 12 reports a false -Wrestrict for "[" + std::string&& at -O2.
      std::string message = "[";
      message += platform::ToUtf8(portName);
      message += "] is COM currently used. ";
      Debug::Log(std::move(message));
    }
    return port;
  }
  platform::ConfigurePort(port->handle);
  platform::SetPortTimeouts(port->handle, kReplyTimeoutMs, kReplyTimeoutMs);
  platform::PurgeReceived(port->handle);
  port->opened = true;
  return port;
}

}  // namespace KELMASDK
