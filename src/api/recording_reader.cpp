// The public recording reader: the recording layer's decoder over a file read in pieces.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/host_watchdog.h"
#include "kelma.h"
#include "platform/recording_input.h"
#include "recording/recording_format.h"

namespace rec = KELMASDK::recording;

static_assert(KELMA_RECORD_ORIGIN_MODE == rec::kFlagOriginMode);
static_assert(KELMA_RECORD_AXIS_PROCESSING == rec::kFlagAxisProcessing);
static_assert(KELMA_RECORD_LAN == rec::kFlagLANMode);
static_assert(KELMA_RECORD_PARKED == rec::kFlagParked);
static_assert(KELMA_RECORD_GENTLE_RESUME == rec::kFlagGentleResume);
static_assert(KELMA_RECORD_CUEING == rec::kFlagCueing);
static_assert(KELMA_RECORD_PROFILE == rec::kFlagProfile);
static_assert(KELMA_RECORD_STOP_PARKING == rec::kFlagStopParking);
static_assert(KELMA_RECORD_SAFETY_CUT == rec::kFlagSafetyCut);
static_assert(KELMA_RECORD_STOPPED == rec::kFlagStopped);
static_assert(KELMA_ORIGIN_SPEED == KELMASDK::kOriginSpeed);
static_assert(KELMA_ORIGIN_ACCEL == KELMASDK::kOriginAccel);

struct kelma_recording {
  // Room for several of the longest records: a refill happens when less than one is left.
  static constexpr std::size_t kBuffer = 64 * 1024;

  KELMASDK::platform::RecordingInput input;
  uint16_t version = 0;
  rec::RecordDecoder decoder{0};
  unsigned char buffer[kBuffer];
  std::size_t begin = 0;
  std::size_t end = 0;
  // Bytes of the file before buffer[0].
  std::size_t consumed = 0;
  bool atEnd = false;
  int finished = -1;  // the answer once the records have ended: END or CUT
  std::string message;

  // Keeps at least one longest record's bytes in the buffer while the file has them; false on
  // a read error.
  bool Fill() {
    if (atEnd || end - begin >= rec::kRecordMaxSize) {
      return true;
    }
    std::memmove(buffer, buffer + begin, end - begin);
    consumed += begin;
    end -= begin;
    begin = 0;
    while (!atEnd && end < kBuffer) {
      const int64_t count = input.Read(buffer + end, kBuffer - end);
      if (count < 0) {
        return false;
      }
      if (count == 0) {
        atEnd = true;
      }
      end += static_cast<std::size_t>(count);
    }
    return true;
  }

  // Reads the header and sets up the decoder; the reason when it is no recording.
  bool Start(std::string& error) {
    begin = end = consumed = 0;
    atEnd = false;
    finished = -1;
    message.clear();
    if (!Fill()) {
      error = "the file could not be read";
      return false;
    }
    const rec::HeaderCheck header = rec::CheckHeader(
        std::string_view(reinterpret_cast<const char*>(buffer), std::min(end, rec::kHeaderSize)));
    if (header.version == 0) {
      error = header.message;
      return false;
    }
    version = header.version;
    decoder = rec::RecordDecoder(version);
    begin = rec::kHeaderSize;
    return true;
  }
};

namespace {

void CopyText(const std::string& text, char* out, int size) {
  if (out == nullptr || size <= 0) {
    return;
  }
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

KELMA_EXTERN_C KELMA_API kelma_recording* kelma_recording_open(const char* path, char* error,
                                                               int error_size) {
  if (path == nullptr) {
    CopyText("no path was given", error, error_size);
    return nullptr;
  }
  std::unique_ptr<kelma_recording> reader(new (std::nothrow) kelma_recording);
  if (!reader) {
    CopyText("out of memory", error, error_size);
    return nullptr;
  }
  std::string why;
  if (!reader->input.Open(path, why)) {
    CopyText("cannot open " + std::string(path) + ": " + why, error, error_size);
    return nullptr;
  }
  if (!reader->Start(why)) {
    CopyText(why, error, error_size);
    return nullptr;
  }
  CopyText("", error, error_size);
  return reader.release();
}

KELMA_EXTERN_C KELMA_API int kelma_recording_version(const kelma_recording* recording) {
  return recording == nullptr ? -1 : recording->version;
}

KELMA_EXTERN_C KELMA_API int kelma_recording_read(kelma_recording* recording, kelma_record* out) {
  if (recording == nullptr || out == nullptr || out->size != sizeof(kelma_record)) {
    return -1;
  }
  if (recording->finished >= 0) {
    return recording->finished;
  }
  if (!recording->Fill()) {
    recording->message = "the file could not be read";
    return -1;
  }
  if (recording->begin == recording->end) {
    recording->finished = KELMA_RECORDING_END;
    return KELMA_RECORDING_END;
  }
  rec::Record record;
  const char* why = nullptr;
  const std::size_t size = recording->decoder.Next(recording->buffer + recording->begin,
                                                   recording->end - recording->begin, record, why);
  if (size == 0) {
    recording->finished = KELMA_RECORDING_CUT;
    recording->message =
        rec::DescribeCut(why, recording->decoder.Count(), recording->consumed + recording->begin);
    return KELMA_RECORDING_CUT;
  }
  recording->begin += size;
  out->flags = record.flags;
  out->sequence = record.sequence;
  out->profile = record.profile;
  out->timeNs = record.timeNs;
  out->packet = record.packet;
  std::copy(std::begin(record.targets), std::end(record.targets), std::begin(out->targets));
  std::copy(std::begin(record.telemetry), std::end(record.telemetry), std::begin(out->telemetry));
  std::copy(std::begin(record.cueingPose), std::end(record.cueingPose),
            std::begin(out->cueingPose));
  return 1;
}

KELMA_EXTERN_C KELMA_API const char* kelma_recording_message(const kelma_recording* recording) {
  return recording == nullptr ? "" : recording->message.c_str();
}

KELMA_EXTERN_C KELMA_API int kelma_recording_rewind(kelma_recording* recording) {
  if (recording == nullptr || !recording->input.Rewind()) {
    return -1;
  }
  std::string why;
  return recording->Start(why) ? 0 : -1;
}

KELMA_EXTERN_C KELMA_API void kelma_recording_close(kelma_recording* recording) {
  delete recording;
}
