// One open COM port of the link and the reading of reply lines from it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "platform/stop_signal.h"
#include "platform/wake.h"
#include "protocol/bridge.h"

namespace KELMASDK {

// The longest reply line taken, line end included. No controller reply comes near it; a
// longer one is garbage and must not make the link's memory grow.
inline constexpr std::size_t kMaxReplyLine = 4096;

// A stop request ends a read that is still waiting, or a line that is still arriving, one reply
// time-out after the link first saw the request: a working controller finishes what it is
// sending within it, so that only a silent, trickling or flooding one has its read cut short.
inline constexpr int64_t kStopGraceNs = int64_t{kReplyTimeoutMs} * 1'000'000;

// How a port takes bytes from the driver.
enum class ReadForm : uint8_t {
  // Whatever has arrived, up to the port's buffer, per read; only the first byte is waited for.
  Chunked,
  // One byte per read, the driver keeping the rest.
  ByteAtATime,
};

// The form of the ports opened from now on: chunked unless a test or benchmark compares.
void SetSerialReadForm(ReadForm form) noexcept;
ReadForm SerialReadForm() noexcept;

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
  //
  // Bytes that arrived behind the line's line feed are kept for the next call.
  std::string ReadLine();

  // Read and write time-outs, T each. The port's own settings change only when T does.
  void SetTimeouts(uint32_t timeoutMs) noexcept;
  // Discards what the driver has received and what this port has read ahead of the caller.
  void PurgeReceived() noexcept;
  void Write(const std::string& bytes) noexcept;

  // From now on a set `stop` ends the reads as a time-out does, kStopGraceNs after a read
  // first sees it. Whoever sets it raises `signal` afterwards, which wakes a read waiting on the
  // port at once, so that the grace counts from the stop itself. Both must outlive the port.
  void EndReadsOn(const std::atomic<bool>& stop,
                  const platform::StopSignal* signal = nullptr) noexcept;
  // From now on a read still waiting, or a line still arriving, at `deadlineNs` gives
  // "TimeOut" then; platform::kNoDeadlineNs for no such limit.
  void EndReadsAt(int64_t deadlineNs) noexcept { endReadsAtNs_ = deadlineNs; }

  bool opened = false;
  platform::PortHandle handle = platform::kInvalidPort;

 private:
  friend std::unique_ptr<SerialPort> OpenSerialPort(const std::string&, bool);

  // The next byte of the reply stream; false when none came in time (or a stop cut the wait).
  // `taken`: the bytes of the line being read so far.
  bool NextByte(char& byte, std::size_t taken);
  bool FillBuffer(std::size_t taken);
  // Notes a whole line of `length` bytes, line end included, as the size to expect next.
  void LineTaken(std::size_t length) noexcept;
  // The port's read wait and write time-out, set when they differ from what the port has.
  void ApplyTimeouts(uint32_t readMs, uint32_t writeMs) noexcept;
  bool StopDue() noexcept;

  ReadForm form_ = ReadForm::Chunked;
  uint32_t timeoutMs_ = kReplyTimeoutMs;
  // What the port was last given; 0 before the first setting.
  uint32_t appliedReadMs_ = 0;
  uint32_t appliedWriteMs_ = 0;
  // The rest of an overlong line is still to be discarded.
  bool discarding_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  const platform::StopSignal* stopSignal_ = nullptr;
  int64_t stopSeenNs_ = -1;
  int64_t endReadsAtNs_ = platform::kNoDeadlineNs;
  // The lengths, line end included, of the last lines of one kind: the first line after a command
  // of one kind (its first byte), or the lines that follow it. The shortest of them is the length
  // expected next: a line expected too long would be slept for past its end, one expected too
  // short costs one more wait on the port; a long line among short ones changes nothing.
  struct LineLengths {
    std::array<uint16_t, 4> last{};
    uint8_t count = 0;
    uint8_t next = 0;
    void Add(std::size_t length) noexcept;
    // 0: none seen yet (the read wakes at the first byte).
    std::size_t Expected() const noexcept;
  };
  std::array<LineLengths, 128> firstReplies_{};
  LineLengths laterLines_{};
  uint8_t commandKind_ = 0;
  bool firstReply_ = false;
  std::size_t expected_ = 0;
  // When the last command's bytes will have left on the wire (the driver's queue at 115200 baud):
  // the first byte of its reply cannot come before.
  int64_t commandOnWireNs_ = 0;
  // Bytes read from the driver and not yet taken: buffer_[next_, end_).
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  std::array<char, 512> buffer_{};
};

// Opens and configures the port named as the system lists it (COM3, ttyUSB0, pts/5). When it
// cannot be opened and logFailure is true, logs "[" + name + "] is COM currently used. ".
std::unique_ptr<SerialPort> OpenSerialPort(const std::string& portName, bool logFailure);

}  // namespace KELMASDK
