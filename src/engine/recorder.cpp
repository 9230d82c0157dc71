#include "engine/recorder.h"

#include <algorithm>
#include <map>

#include "log/log.h"
#include "platform/clock.h"

namespace KELMASDK {
namespace {

// The files that the recorders of this process write, by identity. A recorder whose recording
// has ended (a failed write) gives its file up to the next one that asks.
struct Writers {
  std::mutex lock;
  std::map<platform::FileIdentity, const Recorder*> files;
};

// Never destroyed: a detached update thread may end its recording while the process exits.
Writers& AllWriters() {
  static Writers* const writers = new Writers();
  return *writers;
}

bool Claim(const platform::FileIdentity& identity, const Recorder* recorder) {
  Writers& writers = AllWriters();
  const std::lock_guard<std::mutex> guard(writers.lock);
  auto [at, added] = writers.files.try_emplace(identity, recorder);
  if (!added && at->second != recorder && at->second->HoldsFile()) {
    return false;
  }
  at->second = recorder;
  return true;
}

void Release(const Recorder* recorder) noexcept {
  Writers& writers = AllWriters();
  const std::lock_guard<std::mutex> guard(writers.lock);
  std::erase_if(writers.files, [recorder](const auto& entry) { return entry.second == recorder; });
}

}  // namespace

Recorder::~Recorder() { Release(this); }

int Recorder::Start(const std::string& path) {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (file_.IsOpen()) {
    return -1;
  }
  std::string error;
  bool taken = false;
  const auto mayWrite = [this, &taken](const platform::FileIdentity& identity) {
    taken = !Claim(identity, this);
    return !taken;
  };
  const std::string header = recording::EncodeHeader();
  starting_.store(true);
  const bool started = !path.empty() && file_.Create(path, error, mayWrite) &&
                       file_.Append(header.data(), header.size());
  if (started) {
    active_.store(true, std::memory_order_release);
  }
  starting_.store(false);
  if (!started) {
    file_.Close();
    if (taken) {
      Debug::Log("Another seat records to " + path + " already; this seat does not.");
      return -1;
    }
    Release(this);
    if (error.empty()) {
      error = path.empty() ? "no file name" : "the header could not be written";
    }
    file_.Close();
    Debug::LogWarning("The recording file " + path + " could not be created: " + error + ".");
    return -1;
  }
  path_ = path;
  sequence_ = 0;
  return 0;
}

int Recorder::Stop() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!file_.IsOpen()) {
    return -1;
  }
  active_.store(false, std::memory_order_release);
  file_.Close();
  Release(this);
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

void CycleRecord::AddFlags(uint16_t flags) noexcept {
  if (taken_) {
    record_.flags |= flags;
  }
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
