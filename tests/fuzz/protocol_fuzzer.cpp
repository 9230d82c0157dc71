// libFuzzer target for the device protocol: the start-up reply handling and the status reader,
// fed by a scripted link, plus the wire-format functions on the same bytes.
//
// Input: lines split at line feeds. The first byte of the first line selects the link:
//   bits 0-1: 0 the rest of the first line is the identification line; 1 "KELMA-DEVICE",
//             2 "KELMAHA-DEVICE", 3 "KELMA6-DEVICE"
//   bit 2:    the system has no serial port ("usb;" answers "NotFind")
// Every further line is one reply of the controller; once they are used up the link answers
// "TimeOut", as a silent controller would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "kelma.h"
#include "protocol/device_connection.h"
#include "protocol/wire_format.h"
#include "scripted_bridge.h"

namespace {

using KELMASDK::DeviceConnection;
using KELMASDK::testing::ScriptedBridge;

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::size_t BacklogEntries() {
  const std::string_view text(KELMASDK::Debug::GetBackLog(), KELMASDK::Debug::GetBackLogSize());
  std::size_t count = 0;
  for (const char c : text) {
    count += c == '\n' ? 1 : 0;
  }
  return count;
}

// The pure functions on every line and on the raw bytes read as floats.
void FuzzWireFormat(const std::deque<std::string>& lines, const uint8_t* data, std::size_t size) {
  for (const std::string& line : lines) {
    if (KELMASDK::IsStatusLine(line)) {
      const KELMASDK::StatusLine status = KELMASDK::ParseStatusLine(line);
      Check(status.code >= -9 && status.code <= 99);
      Check(!status.ext4 || (*status.ext4 >= -9999 && *status.ext4 <= 9999));
    }
    Check(KELMASDK::ReadDecimalField(line) > INT32_MIN);
  }
  for (std::size_t i = 0; i + sizeof(float) <= size; i += sizeof(float)) {
    float x;
    std::memcpy(&x, data + i, sizeof x);
    const std::string text = KELMASDK::EncodeByte(x);
    Check(text.size() == 2 && IsUpperHex(text[0]) && IsUpperHex(text[1]));
  }
}

// Motion cycles until the replies are used up; each status read takes at least one reply, so
// the bound is never what ends a run that behaves.
void FuzzMotion(DeviceConnection& connection, const ScriptedBridge& bridge) {
  const std::size_t bound = 4 * bridge.RepliesLeft() + 16;
  for (std::size_t round = 0; round < bound && bridge.RepliesLeft() > 0; ++round) {
    const float value = static_cast<float>(round % 7) / 6.0F;
    bool result = true;
    switch (round % 4) {
      case 0:
        result = connection.SendSpeedAccel(value, 1.0F - value);
        break;
      case 1:
        result = connection.SendPosition4(value, value, 0.5F, 1.0F);
        break;
      case 2:
        result = connection.SendPosition6(value, 0.0F, 0.0F, 0.0F, 0.0F, value);
        break;
      default:
        result = connection.ReadStatus();
        break;
    }
    const int32_t state = connection.state.load();
    Check(state == KELMASDK::ShutDown || state == KELMASDK::Running || state == KELMASDK::Stopped ||
          round % 4 == 0);
    Check(result == (state != KELMASDK::ShutDown) || round % 4 == 0);
    const int16_t ext = connection.statusEXT4.load();
    Check(ext >= -9999 && ext <= 9999);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::deque<std::string> lines;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  FuzzWireFormat(lines, data, size);

  const std::string first = std::move(lines.front());
  lines.pop_front();
  const unsigned flags = first.empty() ? 0U : static_cast<unsigned char>(first[0]);
  static const char* const kNames[] = {nullptr, "KELMA-DEVICE", "KELMAHA-DEVICE", "KELMA6-DEVICE"};
  const std::string name =
      (flags & 3U) == 0 ? (first.empty() ? std::string() : first.substr(1)) : kNames[flags & 3U];
  const bool found = (flags & 4U) == 0;

  KELMASDK::Debug::ClearBackLog();
  auto bridge = std::make_shared<ScriptedBridge>(name, std::move(lines), found);
  bridge->recordCommands = false;
  {
    DeviceConnection connection{std::weak_ptr<KELMASDK::Bridge>(bridge)};
    const int32_t state = connection.state.load();
    Check(state == KELMASDK::NoDevice || state == KELMASDK::UnknownDevice ||
          state == KELMASDK::OriginFailed || state == KELMASDK::OriginTimeout ||
          state == KELMASDK::SerialTimeout || state == KELMASDK::Running);
    Check(connection.model >= 0 && connection.model <= 2);
    Check(connection.statusEXT4.load() == 0);
    Check(state == KELMASDK::Running || connection.serialNumber.empty());
    Check(BacklogEntries() <= 100);
    if (state == KELMASDK::Running) {
      FuzzMotion(connection, *bridge);
    }
    Check(BacklogEntries() <= 100);
    // The link gone under a running connection: every read reports the loss.
    bridge.reset();
    Check(!connection.ReadStatus());
    Check(connection.state.load() == KELMASDK::ShutDown);
  }
  KELMASDK::Debug::ClearBackLog();
  return 0;
}
