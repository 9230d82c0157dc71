// The raw controller commands that a packet carries in commandData.
#pragma once

#include <cstddef>
#include <string_view>

#include "kelma.h"

namespace KELMASDK {

// At most this many raw commands are sent per cycle: as many as there are bytes in
// commandData. A stride of 0 repeats one string, so commandCount alone does not bound the work.
inline constexpr int kMaxRawCommandsPerCycle =
    static_cast<int>(sizeof(_kelma_data_packet::commandData));

// Calls send(command) for each raw command of the packet, in order. A string that does not lie
// wholly inside commandData, terminator included (a count or stride that runs past the end, a
// negative stride, a missing terminator), is skipped, never read past the buffer. Returns the
// number of strings skipped.
template <typename Send>
int ForEachRawCommand(const _kelma_data_packet& packet, Send&& send) {
  const int count =
      packet.commandCount < kMaxRawCommandsPerCycle ? packet.commandCount : kMaxRawCommandsPerCycle;
  const long long stride = packet.commandStride;
  const std::string_view data(packet.commandData, sizeof(packet.commandData));
  int skipped = 0;
  for (int i = 0; i < count; ++i) {
    const long long offset = static_cast<long long>(i) * stride;
    if (offset < 0 || offset >= static_cast<long long>(data.size())) {
      ++skipped;
      continue;
    }
    const std::string_view rest = data.substr(static_cast<std::size_t>(offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) {
      ++skipped;
      continue;
    }
    send(rest.substr(0, end));
  }
  return skipped;
}

}  // namespace KELMASDK
