#include "serial/serial_port.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "log/log.h"
#include "platform/clock.h"
#include "protocol/bridge.h"

namespace KELMASDK {
namespace {

// The longest single wait of the port for a first byte. A longer time-out is made of several,
// so that a stop request is seen while the controller is silent where the port's waits do not
// watch the stop signal (Windows); on POSIX the signal wakes them at once.
constexpr uint32_t kReadSliceMs = 100;

std::atomic<ReadForm> readForm{ReadForm::Chunked};

}  // namespace

void SetSerialReadForm(ReadForm form) noexcept { readForm.store(form); }

ReadForm SerialReadForm() noexcept { return readForm.load(); }

SerialPort::~SerialPort() { platform::ClosePort(handle); }

std::string SerialPort::ReadLine() {
  std::string line;
  std::size_t discarded = 0;
  if (StopDue()) {
    discarding_ = false;
    return kReplyTimeOut;
  }
  for (;;) {
    char byte = 0;
    // While discarding, the rest of an overlong line is not waited for in one.
    if (!opened || !NextByte(byte, discarding_ ? kMaxReplyLine : line.size())) {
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
  LineTaken(line.size());
  // Only the first carriage return goes, wherever it stands; then the terminating line feed.
  if (const std::size_t cr = line.find('\r'); cr != std::string::npos) {
    line.erase(cr, 1);
  }
  line.erase(line.find('\n'), 1);
  return line;
}

void SerialPort::LineLengths::Add(std::size_t length) noexcept {
  last[next] = static_cast<uint16_t>(std::min<std::size_t>(length, UINT16_MAX));
  next = static_cast<uint8_t>((next + 1) % last.size());
  count = static_cast<uint8_t>(std::min<std::size_t>(count + 1u, last.size()));
}

std::size_t SerialPort::LineLengths::Expected() const noexcept {
  if (count == 0) {
    return 0;
  }
  return *std::min_element(last.begin(), last.begin() + count);
}

void SerialPort::LineTaken(std::size_t length) noexcept {
  if (firstReply_) {
    firstReplies_[commandKind_].Add(length);
    firstReply_ = false;
  } else {
    laterLines_.Add(length);
  }
  expected_ = laterLines_.Expected();
}

bool SerialPort::NextByte(char& byte, std::size_t taken) {
  if (next_ == end_ && !FillBuffer(taken)) {
    return false;
  }
  byte = buffer_[next_++];
  return true;
}

// Waits up to T for the first byte, as a read of one byte would; then takes every byte that
// has arrived, up to the buffer's size (one byte in the byte-at-a-time form).
bool SerialPort::FillBuffer(std::size_t taken) {
  const std::size_t capacity = form_ == ReadForm::ByteAtATime ? std::size_t{1} : buffer_.size();
  // The rest of the line expected, due when its bytes can have come at 115200 baud (after the
  // command's, for its reply); once the line has grown past it, its bytes in steps as they
  // come; a line of unknown length by its first byte.
  const int64_t now = platform::MonotonicNowNs();
  const std::size_t wanted = expected_ > taken ? expected_ - taken : 1;
  const int64_t due = expected_ > taken ? std::max(now, commandOnWireNs_) +
                                              static_cast<int64_t>(wanted) * platform::kByteTimeNs
                      : taken > 0 ? now
                                  : 0;
  const int64_t deadline = std::min(now + int64_t{timeoutMs_} * 1'000'000, endReadsAtNs_);
  // A signal raised with no stop to go with it is not watched again in this read.
  bool watchSignal = stopSignal_ != nullptr;
  for (;;) {
    if (StopDue()) {
      return false;
    }
    // Once a stop is seen, the read ends at its grace's end and no longer watches the signal,
    // which stays raised.
    const bool stopSeen = stopSeenNs_ >= 0;
    const int64_t until = stopSeen ? std::min(deadline, stopSeenNs_ + kStopGraceNs) : deadline;
    const int64_t left = until - platform::MonotonicNowNs();
    if (left <= 0) {
      return false;
    }
    const int64_t leftMs = (left + 999'999) / 1'000'000;
    ApplyTimeouts(leftMs < kReadSliceMs ? static_cast<uint32_t>(leftMs) : kReadSliceMs, timeoutMs_);
    const platform::StopSignalHandle signal =
        watchSignal && !stopSeen ? stopSignal_->Handle() : platform::kNoStopSignal;
    const platform::ReadResult got =
        platform::ReadPort(handle, buffer_.data(), capacity, wanted, due, signal);
    if (got.count > 0) {
      next_ = 0;
      end_ = got.count;
      return true;
    }
    if (got.failed) {
      return false;
    }
    watchSignal = watchSignal && !(got.stopped && (stop_ == nullptr || !stop_->load()));
  }
}

void SerialPort::ApplyTimeouts(uint32_t readMs, uint32_t writeMs) noexcept {
  if (readMs != appliedReadMs_ || writeMs != appliedWriteMs_) {
    platform::SetPortTimeouts(handle, readMs, writeMs);
    appliedReadMs_ = readMs;
    appliedWriteMs_ = writeMs;
  }
}

bool SerialPort::StopDue() noexcept {
  if (stop_ == nullptr || !stop_->load()) {
    return false;
  }
  const int64_t now = platform::MonotonicNowNs();
  if (stopSeenNs_ < 0) {
    stopSeenNs_ = now;
  }
  return now - stopSeenNs_ >= kStopGraceNs;
}

void SerialPort::SetTimeouts(uint32_t timeoutMs) noexcept {
  if (opened) {
    timeoutMs_ = timeoutMs;
    ApplyTimeouts(timeoutMs < kReadSliceMs ? timeoutMs : kReadSliceMs, timeoutMs);
  }
}

void SerialPort::PurgeReceived() noexcept {
  if (opened) {
    platform::PurgeReceived(handle);
    next_ = 0;
    end_ = 0;
  }
}

void SerialPort::Write(const std::string& bytes) noexcept {
  if (opened) {
    const std::size_t queued = platform::WritePort(handle, bytes.data(), bytes.size());
    commandOnWireNs_ =
        platform::MonotonicNowNs() + static_cast<int64_t>(queued) * platform::kByteTimeNs;
    commandKind_ = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0] & 0x7F);
    firstReply_ = true;
    expected_ = firstReplies_[commandKind_].Expected();
  }
}

void SerialPort::EndReadsOn(const std::atomic<bool>& stop,
                            const platform::StopSignal* signal) noexcept {
  stop_ = &stop;
  stopSignal_ = signal;
}

std::unique_ptr<SerialPort> OpenSerialPort(const std::string& portName, bool logFailure) {
  auto port = std::make_unique<SerialPort>();
  port->handle = platform::OpenPort(portName);
  if (port->handle == platform::kInvalidPort) {
    if (logFailure) {
      // Appended in place: GCC 12 reports a false -Wrestrict for "[" + std::string&& at -O2.
      std::string message = "[";
      message += portName;
      message += "] is COM currently used. ";
      Debug::Log(std::move(message));
    }
    return port;
  }
  port->form_ = SerialReadForm();
  platform::ConfigurePort(port->handle);
  port->opened = true;
  port->SetTimeouts(kReplyTimeoutMs);
  platform::PurgeReceived(port->handle);
  return port;
}

}  // namespace KELMASDK
