// Little-endian fields at a byte offset of a datagram, and the frame helpers the decoders share.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "kelma.h"

namespace kelma_games::detail {

inline constexpr float kGravity = 9.80665f;

inline uint32_t U32(const unsigned char* p, std::size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
inline int32_t S32(const unsigned char* p, std::size_t at) {
  return static_cast<int32_t>(U32(p, at));
}
inline uint16_t U16(const unsigned char* p, std::size_t at) {
  return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}
inline int16_t S16(const unsigned char* p, std::size_t at) {
  return static_cast<int16_t>(U16(p, at));
}
inline float F32(const unsigned char* p, std::size_t at) {
  const uint32_t bits = U32(p, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A double as a float; NaN (which the limits refuse) when it lies beyond float's range, whose
// conversion would be undefined.
inline float ToFloat(double value) {
  return std::fabs(value) <= 3.0e38 ? static_cast<float>(value)
                                    : std::numeric_limits<float>::quiet_NaN();
}

// A telemetry with its size set and every value 0.
inline kelma_telemetry Blank() {
  kelma_telemetry t{};
  t.size = sizeof(kelma_telemetry);
  return t;
}

inline bool Finite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) {
      return false;
    }
  }
  return true;
}

}  // namespace kelma_games::detail
