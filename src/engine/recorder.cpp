#include "engine/recorder.h"

#include <algorithm>

#include "log/log.h"
#include "platform/clock.h"

namespace KELMASDK {

int Recorder::Start(const std::string& path) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (file_.IsOpen()) {
    return -1;
  }
  std::string error;
  const std::string header = recording::EncodeHeader();
  if (path.empty() || !file_.Create(path, error) || !file_.Append(header.data(), header.size())) {
    if (error.empty()) {
      error = path.empty() ? "no file name" : "the header could not be written";
    }
    file_.Close();
    Debug::LogWarning("The recording file " + path + " could not be created: " + error + ".");
    return -1;
  }
  path_ = path;
  sequence_ = 0;
  active_.store(true, std::memory_order_release);
  return 0;
}

int Recorder::Stop() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.IsOpen()) {
    return -1;
  }
  active_.store(false, std::memory_order_release);
  file_.Close();
  return 0;
}

void Recorder::Append(const recording::Record& record) noexcept {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.IsOpen()) {
    return;
  }
  recording::Record numbered = record;
  numbered.sequence = sequence_;
  unsigned char bytes[recording::kRecordMaxSize];
  const std::size_t size = recording::EncodeRecord(numbered, bytes);
  if (!file_.Append(bytes, size)) {
    active_.store(false, std::memory_order_release);
    file_.Close();
    try {
      Debug::LogWarning("The recording to " + path_ +
                        " has stopped: the file could not be written (the disk may be full).");
    } catch (...) {
      // Out of memory for the message: the recording has stopped all the same.
    }
    return;
  }
  ++sequence_;
}

void CycleRecord::Take(const Recorder& recorder, const _kelma_data_packet& packet,
                       uint16_t flags) noexcept {
  taken_ = recorder.Active();
  if (!taken_) {
    return;
  }
  record_.timeNs = platform::MonotonicNowNs();
  record_.flags = flags;
  record_.packet = packet;
  record_.profile = 0;
}

void CycleRecord::Profile(uint32_t identity) noexcept {
  if (!taken_) {
    return;
  }
  record_.flags |= recording::kFlagProfile;
  record_.profile = identity;
}

void CycleRecord::Cueing(const float telemetry[8], const float pose[6]) noexcept {
  if (!taken_) {
    return;
  }
  record_.flags |= recording::kFlagCueing;
  std::copy(telemetry, telemetry + 8, record_.telemetry);
  std::copy(pose, pose + 6, record_.cueingPose);
}

void CycleRecord::Commit(Recorder& recorder, const ActuatorTargets& targets) noexcept {
  if (!taken_) {
    return;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    record_.targets[i] = targets[i];
  }
  recorder.Append(record_);
}

}  // namespace KELMASDK
