// One open COM port of the link and the reading of reply lines from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace KELMASDK {

// The longest reply line taken, line end included. No controller reply comes near it; a
// longer one is garbage and must not make the link's memory grow.
inline constexpr std::size_t kMaxReplyLine = 4096;

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // One reply line without its first carriage return and its line feed, or "TimeOut" when a
  // byte did not come within the read time-out.
  //
  // A line that reaches kMaxReplyLine bytes without a line feed is dropped and gives
  // "TimeOut" at once; the following reads first discard the rest of it, up to its line feed,
  // so that they start at the beginning of a line. A time-out during that discarding ends it.
  std::string ReadLine();

  // Read and write time-outs, T each.
  void SetTimeouts(uint32_t timeoutMs) noexcept;
  void PurgeReceived() noexcept;
  void Write(const std::string& bytes) noexcept;

  bool opened = false;
  platform::PortHandle handle = platform::kInvalidPort;

 private:
  // The rest of an overlong line is still to be discarded.
  bool discarding_ = false;
};

// Opens and configures the port named as the system lists it (COM3, ttyUSB0, pts/5). When it
// cannot be opened and logFailure is true, logs "[" + name + "] is COM currently used. ".
std::unique_ptr<SerialPort> OpenSerialPort(const std::wstring& portName, bool logFailure);

}  // namespace KELMASDK
