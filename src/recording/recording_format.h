// The recording file: a header, then one record for every packet that an update cycle processed.
// Plain functions over bytes, with no I/O; docs/recording.md describes the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelma.h"

namespace KELMASDK::recording {

inline constexpr char kMagic[8] = {'K', 'E', 'L', 'M', 'A', 'R', 'E', 'C'};
// Version 2 adds the cueing block, version 3 the profile block; a reader takes versions 1 to 3.
inline constexpr uint16_t kVersion = 3;
inline constexpr uint16_t kOldestVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
// A record without command bytes; the longest one carries the whole command data.
inline constexpr std::size_t kRecordFixedSize = 126;
// The cueing block of a record with kFlagCueing: the telemetry the filters held (8 floats) and
// the cueing pose (6 floats).
inline constexpr std::size_t kCueingBlockSize = 4 * (8 + 6);
// The profile block of a record with kFlagProfile: the active profile's identity.
inline constexpr std::size_t kProfileBlockSize = 4;
inline constexpr std::size_t kRecordMaxSize = kRecordFixedSize +
                                              sizeof(_kelma_data_packet::commandData) +
                                              kCueingBlockSize + kProfileBlockSize;

// Record flags: the modes under which the cycle ran.
enum RecordFlag : uint16_t {
  kFlagOriginMode = 1U << 0,
  kFlagAxisProcessing = 1U << 1,
  kFlagLANMode = 1U << 2,
  // The host watchdog had parked the seat for this cycle: it was driven to its origin.
  kFlagParked = 1U << 3,
  // The gentle resume after a park: the cycle sent the origin speed and acceleration in place
  // of the packet's.
  kFlagGentleResume = 1U << 4,
  // Motion cueing ran in this cycle: the record carries the cueing block (version 2).
  kFlagCueing = 1U << 5,
  // A profile was active in this cycle: the record carries the profile block (version 3).
  kFlagProfile = 1U << 6,
  // A software stop drove the seat towards its origin in this cycle (the resume after it is
  // flagged kFlagGentleResume).
  kFlagStopParking = 1U << 7,
  // The safety limiter held back at least one actuator target in this cycle (the record's
  // targets are the ones sent). Only ever set while the limiter is on.
  kFlagSafetyCut = 1U << 8,
  // A software stop held the seat at its origin: the cycle sent no motion.
  kFlagStopped = 1U << 9,
};
inline constexpr uint16_t kKnownFlags =
    kFlagOriginMode | kFlagAxisProcessing | kFlagLANMode | kFlagParked | kFlagGentleResume |
    kFlagCueing | kFlagProfile | kFlagStopParking | kFlagSafetyCut | kFlagStopped;

struct Record {
  // Counts the records of one recording from 0.
  uint32_t sequence = 0;
  uint16_t flags = 0;
  // Monotonic clock when the cycle took the packet, in nanoseconds.
  int64_t timeNs = 0;
  // The packet as the host wrote it; with kFlagCueing, its pose inputs with the cueing pose
  // added (what the cycle sent).
  _kelma_data_packet packet{};
  // The actuator targets that the cycle computed from it (after mixing and limits).
  float targets[6] = {};
  // With kFlagCueing: the telemetry the filters held (accelX .. attitudePitch) and the cueing
  // pose (roll, pitch, yaw in rad; surge, sway, heave in m) before the workspace and effects.
  float telemetry[8] = {};
  float cueingPose[6] = {};
  // With kFlagProfile: the active profile's identity (a hash of its file's content, never 0);
  // 0 for a cycle without a profile.
  uint32_t profile = 0;
};

// The 16 header bytes of a new recording.
std::string EncodeHeader();

// Appends one record to `out`; its size is at most kRecordMaxSize. Never allocates when `out`
// has room for kRecordMaxSize more bytes.
void EncodeRecord(const Record& record, std::string& out);
// The same into a fixed buffer of at least kRecordMaxSize bytes; returns the bytes written.
std::size_t EncodeRecord(const Record& record, unsigned char* out) noexcept;

enum class ReadStatus {
  // Every byte belongs to a whole record.
  Complete,
  // The file ends inside a record, or a record fails its check: a cut or damaged tail. The
  // records before it are whole.
  CutShort,
  // Not a recording of a version this reader knows: nothing usable.
  Unreadable,
};

struct ReadResult {
  ReadStatus status = ReadStatus::Unreadable;
  // Why the file is unreadable, or where and why its tail was left off.
  std::string message;
  uint16_t version = 0;
  std::vector<Record> records;
  // Bytes that belong to whole records, header included.
  std::size_t usedBytes = 0;
};

// The header's check: the version (0 when the bytes are no recording of a known version, with
// the reason in `message`).
struct HeaderCheck {
  uint16_t version = 0;
  std::string message;
};
HeaderCheck CheckHeader(std::string_view bytes);

// Reads the records of one recording one at a time, in order, from bytes that follow its
// header: each call is given the bytes from the next record on (as many as are at hand).
class RecordDecoder {
 public:
  explicit RecordDecoder(uint16_t version) noexcept;
  // Decodes the record at `at` into `record` and returns its size; 0 when the bytes end inside
  // it (`remaining` too short) or it fails a check, with the reason in `why` ("the file ends
  // inside a record", "a damaged record", ...). Allocates nothing.
  std::size_t Next(const unsigned char* at, std::size_t remaining, Record& record,
                   const char*& why) noexcept;
  // How many records have been decoded.
  std::size_t Count() const noexcept { return count_; }

 private:
  uint16_t version_;
  std::size_t count_ = 0;
  int64_t lastTimeNs_ = 0;
};

// The message for a tail left off: `why` at record `records`, byte `offset` of the file.
std::string DescribeCut(const char* why, std::size_t records, std::size_t offset);

// Reads a whole recording. Never throws for bad input.
ReadResult ReadRecording(std::string_view bytes);

// CRC-32 (IEEE 802.3), as used in the records.
uint32_t Crc32(const unsigned char* data, std::size_t size) noexcept;

}  // namespace KELMASDK::recording
