// The raw commands of a packet as the cycle sends them, for tools that show a recording.
#include "engine/raw_commands.h"
#include "kelma.h"

KELMA_EXTERN_C KELMA_API const char* kelma_packet_command(const _kelma_data_packet* packet,
                                                          int index) {
  if (packet == nullptr || index < 0) {
    return nullptr;
  }
  const char* found = nullptr;
  int at = 0;
  KELMASDK::ForEachRawCommand(*packet, [&](std::string_view command) {
    if (at++ == index) {
      found = command.data();
    }
  });
  return found;
}
