// What goes over the local channel. The library serves it and is its client too, so both
// sides are this build; the greeting carries the sizes of the records, and a client of other
// sizes refuses the channel.
//
// Server to client: messages of a header and `size` bytes; the greeting first, then the seat's
// info and status, and from then on each cycle report, each message the seat logs, the status
// every 50 ms and the info when it changes. Client to server: one byte a request.
#pragma once

#include <cstdint>

#include "kelma.h"

namespace KELMASDK::channel {

enum class Kind : uint16_t {
  kHello = 1,    // Hello
  kInfo = 2,     // kelma_seat_info; no bytes when no loop runs
  kStatus = 3,   // Status
  kCycle = 4,    // kelma_cycle_report (its `lost` counts this client's losses too)
  kMessage = 5,  // int32_t level, then the text
};

struct Header {
  uint32_t size;  // of what follows
  uint16_t kind;
  uint16_t zero;
};

struct Hello {
  char magic[8];  // kMagic
  uint32_t reportSize;
  uint32_t infoSize;
  uint32_t statusSize;
  uint32_t zero;
};

// What the seat's host calls tell, as the host would read them.
struct Status {
  int32_t state;      // kelma_seat_get_state (KELMA_STATE_NOT_OPEN while closed)
  int32_t stopState;  // KELMA_STOP_...
  uint8_t ready;
  uint8_t parked;  // by the host watchdog
  uint8_t originMode;
  uint8_t running;
  uint32_t zero;
  uint64_t cycles;  // cycle reports written so far
  char serialNumber[64];
  char name[56];  // the channel's own name
};

inline constexpr char kMagic[8] = {'K', 'E', 'L', 'M', 'A', 'C', 'H', '1'};

// The longest message the server sends (a logged message is cut to fit).
inline constexpr uint32_t kMaxMessageText = 1024;
inline constexpr uint32_t kMaxPayload = 4096;
static_assert(sizeof(kelma_cycle_report) <= kMaxPayload);

// The requests: park (origin mode on), the software stop, resume (origin mode off and the end
// of a software stop). Any other byte ends the client's connection.
inline constexpr unsigned char kPark = 'P';
inline constexpr unsigned char kStop = 'S';
inline constexpr unsigned char kResume = 'R';

}  // namespace KELMASDK::channel
