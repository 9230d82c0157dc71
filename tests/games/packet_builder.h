// A datagram built field by field at the byte offsets of a game's published layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelma_games_test {

class Packet {
 public:
  explicit Packet(std::size_t size) : bytes_(size, 0) {}
  Packet& F32(std::size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U32(at, bits);
  }
  Packet& U32(std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes_.at(at + i) = static_cast<unsigned char>(value >> (8 * i));
    }
    return *this;
  }
  Packet& S32(std::size_t at, int32_t value) { return U32(at, static_cast<uint32_t>(value)); }
  Packet& U16(std::size_t at, uint16_t value) {
    bytes_.at(at) = static_cast<unsigned char>(value);
    bytes_.at(at + 1) = static_cast<unsigned char>(value >> 8);
    return *this;
  }
  Packet& S16(std::size_t at, int16_t value) { return U16(at, static_cast<uint16_t>(value)); }
  Packet& U8(std::size_t at, uint8_t value) {
    bytes_.at(at) = value;
    return *this;
  }
  Packet& Text(std::size_t at, const std::string& text) {
    std::memcpy(bytes_.data() + at, text.data(), text.size());
    return *this;
  }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace kelma_games_test
