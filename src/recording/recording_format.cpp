#include "recording/recording_format.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace KELMASDK::recording {
namespace {

// Offsets inside a record.
constexpr std::size_t kSizeAt = 0;
constexpr std::size_t kFlagsAt = 2;
constexpr std::size_t kSequenceAt = 4;
constexpr std::size_t kTimeAt = 8;
constexpr std::size_t kFloatsAt = 16;
constexpr std::size_t kFloatCount = 18;
constexpr std::size_t kCommandCountAt = kFloatsAt + 4 * kFloatCount;
constexpr std::size_t kCommandStrideAt = kCommandCountAt + 4;
constexpr std::size_t kTargetsAt = kCommandStrideAt + 4;
constexpr std::size_t kCommandBytesAt = kTargetsAt + 4 * 6;
constexpr std::size_t kCommandDataAt = kCommandBytesAt + 2;
static_assert(kCommandDataAt + 4 == kRecordFixedSize);

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

void Put16(unsigned char* at, uint16_t value) noexcept {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, uint32_t value) noexcept {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void Put64(unsigned char* at, uint64_t value) noexcept {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void PutFloat(unsigned char* at, float value) noexcept {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  Put32(at, bits);
}

uint16_t Get16(const unsigned char* at) noexcept {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Get32(const unsigned char* at) noexcept {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

uint64_t Get64(const unsigned char* at) noexcept {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

float GetFloat(const unsigned char* at) noexcept {
  const uint32_t bits = Get32(at);
  float value = 0.0F;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The packet's float fields, in their order in the header, from axis1 to gravityMR.
float* PacketFloats(_kelma_data_packet& packet) noexcept { return &packet.axis1; }
const float* PacketFloats(const _kelma_data_packet& packet) noexcept { return &packet.axis1; }
static_assert(offsetof(_kelma_data_packet, gravityMR) == 4 * (kFloatCount - 1));

// Trailing zero bytes of the command data are not stored: a zero-filled packet restores them.
std::size_t UsedCommandBytes(const _kelma_data_packet& packet) noexcept {
  std::size_t used = sizeof(packet.commandData);
  while (used > 0 && packet.commandData[used - 1] == '\0') {
    --used;
  }
  return used;
}

std::string Describe(const char* what, std::size_t index, std::size_t offset) {
  return std::string(what) + " at record " + std::to_string(index) + " (byte " +
         std::to_string(offset) + "); the " + std::to_string(index) +
         " records before it are whole";
}

}  // namespace

uint32_t Crc32(const unsigned char* data, std::size_t size) noexcept {
  uint32_t c = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < size; ++i) {
    c = kCrcTable[(c ^ data[i]) & 0xFFU] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFU;
}

std::string EncodeHeader() {
  unsigned char header[kHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof(kMagic));
  Put16(header + 8, kVersion);
  Put16(header + 10, static_cast<uint16_t>(kHeaderSize));
  return std::string(reinterpret_cast<const char*>(header), sizeof(header));
}

std::size_t EncodeRecord(const Record& record, unsigned char* out) noexcept {
  const std::size_t commandBytes = UsedCommandBytes(record.packet);
  const bool cueing = (record.flags & kFlagCueing) != 0;
  const bool profile = (record.flags & kFlagProfile) != 0;
  const std::size_t size = kRecordFixedSize + commandBytes + (cueing ? kCueingBlockSize : 0) +
                           (profile ? kProfileBlockSize : 0);
  Put16(out + kSizeAt, static_cast<uint16_t>(size));
  Put16(out + kFlagsAt, record.flags);
  Put32(out + kSequenceAt, record.sequence);
  Put64(out + kTimeAt, static_cast<uint64_t>(record.timeNs));
  const float* floats = PacketFloats(record.packet);
  for (std::size_t i = 0; i < kFloatCount; ++i) {
    PutFloat(out + kFloatsAt + 4 * i, floats[i]);
  }
  Put32(out + kCommandCountAt, static_cast<uint32_t>(record.packet.commandCount));
  Put32(out + kCommandStrideAt, static_cast<uint32_t>(record.packet.commandStride));
  for (std::size_t i = 0; i < 6; ++i) {
    PutFloat(out + kTargetsAt + 4 * i, record.targets[i]);
  }
  Put16(out + kCommandBytesAt, static_cast<uint16_t>(commandBytes));
  std::memcpy(out + kCommandDataAt, record.packet.commandData, commandBytes);
  unsigned char* block = out + kCommandDataAt + commandBytes;
  if (cueing) {
    for (std::size_t i = 0; i < 8; ++i) {
      PutFloat(block + 4 * i, record.telemetry[i]);
    }
    for (std::size_t i = 0; i < 6; ++i) {
      PutFloat(block + 32 + 4 * i, record.cueingPose[i]);
    }
    block += kCueingBlockSize;
  }
  if (profile) {
    Put32(block, record.profile);
  }
  Put32(out + size - 4, Crc32(out, size - 4));
  return size;
}

void EncodeRecord(const Record& record, std::string& out) {
  unsigned char buffer[kRecordMaxSize];
  const std::size_t size = EncodeRecord(record, buffer);
  out.append(reinterpret_cast<const char*>(buffer), size);
}

HeaderCheck CheckHeader(std::string_view bytes) {
  HeaderCheck check;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.empty()) {
    check.message = "the file is empty";
    return check;
  }
  if (bytes.size() < sizeof(kMagic) || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
    check.message = "not a kelma recording (it does not begin with \"KELMAREC\")";
    return check;
  }
  if (bytes.size() < kHeaderSize) {
    check.message = "the header is cut short";
    return check;
  }
  const uint16_t version = Get16(data + 8);
  if (version < kOldestVersion || version > kVersion) {
    check.message = "recording format version " + std::to_string(version) +
                    " is not known here (this reader knows versions " +
                    std::to_string(kOldestVersion) + " to " + std::to_string(kVersion) + ")";
    return check;
  }
  if (Get16(data + 10) != kHeaderSize) {
    check.message = "the header gives a size of " + std::to_string(Get16(data + 10)) +
                    " bytes, not " + std::to_string(kHeaderSize);
    return check;
  }
  check.version = version;
  return check;
}

RecordDecoder::RecordDecoder(uint16_t version) noexcept : version_(version) {}

std::size_t RecordDecoder::Next(const unsigned char* at, std::size_t remaining, Record& record,
                                const char*& why) noexcept {
  why = nullptr;
  if (remaining < 2) {
    why = "the file ends inside a record";
    return 0;
  }
  const std::size_t size = Get16(at + kSizeAt);
  if (size < kRecordFixedSize || size > kRecordMaxSize) {
    why = "a record of impossible size";
    return 0;
  }
  if (remaining < size) {
    why = "the file ends inside a record";
    return 0;
  }
  // The cueing block exists from version 2 on, the profile block from version 3 on, in
  // records that say so.
  const uint16_t flags = Get16(at + kFlagsAt);
  const bool cueing = version_ >= 2 && (flags & kFlagCueing) != 0;
  const bool profile = version_ >= 3 && (flags & kFlagProfile) != 0;
  const std::size_t commandBytes = Get16(at + kCommandBytesAt);
  if (commandBytes > sizeof(_kelma_data_packet::commandData) ||
      kRecordFixedSize + commandBytes + (cueing ? kCueingBlockSize : 0) +
              (profile ? kProfileBlockSize : 0) !=
          size ||
      Crc32(at, size - 4) != Get32(at + size - 4)) {
    why = "a damaged record";
    return 0;
  }
  const uint32_t sequence = Get32(at + kSequenceAt);
  const auto timeNs = static_cast<int64_t>(Get64(at + kTimeAt));
  if (sequence != count_ || (count_ > 0 && timeNs < lastTimeNs_)) {
    why = "a record out of order";
    return 0;
  }
  record = Record{};
  record.sequence = sequence;
  record.flags = flags;
  record.timeNs = timeNs;
  float* floats = PacketFloats(record.packet);
  for (std::size_t i = 0; i < kFloatCount; ++i) {
    floats[i] = GetFloat(at + kFloatsAt + 4 * i);
  }
  record.packet.commandCount = static_cast<int32_t>(Get32(at + kCommandCountAt));
  record.packet.commandStride = static_cast<int32_t>(Get32(at + kCommandStrideAt));
  for (std::size_t i = 0; i < 6; ++i) {
    record.targets[i] = GetFloat(at + kTargetsAt + 4 * i);
  }
  std::memcpy(record.packet.commandData, at + kCommandDataAt, commandBytes);
  const unsigned char* block = at + kCommandDataAt + commandBytes;
  if (cueing) {
    for (std::size_t i = 0; i < 8; ++i) {
      record.telemetry[i] = GetFloat(block + 4 * i);
    }
    for (std::size_t i = 0; i < 6; ++i) {
      record.cueingPose[i] = GetFloat(block + 32 + 4 * i);
    }
    block += kCueingBlockSize;
  }
  if (profile) {
    record.profile = Get32(block);
  }
  ++count_;
  lastTimeNs_ = timeNs;
  return size;
}

std::string DescribeCut(const char* why, std::size_t records, std::size_t offset) {
  return Describe(why, records, offset);
}

ReadResult ReadRecording(std::string_view bytes) {
  ReadResult result;
  HeaderCheck header = CheckHeader(bytes);
  if (header.version == 0) {
    result.message = std::move(header.message);
    return result;
  }
  result.version = header.version;
  result.status = ReadStatus::Complete;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  RecordDecoder decoder(header.version);
  std::size_t offset = kHeaderSize;
  while (offset < bytes.size()) {
    Record record;
    const char* why = nullptr;
    const std::size_t size = decoder.Next(data + offset, bytes.size() - offset, record, why);
    if (size == 0) {
      result.status = ReadStatus::CutShort;
      result.message = Describe(why, result.records.size(), offset);
      break;
    }
    result.records.push_back(record);
    offset += size;
  }
  result.usedBytes = offset;
  return result;
}

}  // namespace KELMASDK::recording
