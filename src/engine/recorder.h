// The motion recording of one KELMA object: started and stopped by host threads, appended to by
// the update thread after each cycle. Write never touches it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kelma.h"
#include "platform/record_file.h"
#include "protocol/wire_format.h"
#include "recording/recording_format.h"

namespace KELMASDK {

// One file has one writer in this process: a recorder claims its file by the file's identity
// (whatever path names it) for as long as it records, and a second recorder is refused it.
class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Host thread: creates the file and writes its header. -1 when a recording runs already, the
  // file cannot be made, or another recorder of this process records to it (logged; that file
  // is left as it is); 0 otherwise.
  int Start(const std::string& path);
  // Host thread: ends the recording; the file keeps every whole record. -1 when none runs.
  int Stop();

  bool Active() const noexcept { return active_.load(std::memory_order_acquire); }
  // Records, or is starting to: its file is not given to another recorder.
  bool HoldsFile() const noexcept { return Active() || starting_.load(); }

  // Update thread: appends one cycle. A failed write logs one message and ends the recording.
  void Append(const recording::Record& record) noexcept;

 private:
  std::mutex mutex_;
  std::atomic<bool> active_{false};
  std::atomic<bool> starting_{false};
  platform::AppendFile file_;
  std::string path_;
  uint32_t sequence_ = 0;
};

// The cycle of one packet as the update thread records it: Take before the cycle changes its
// private copy, Commit after the cycle (outside updateMutex) with the targets the mixing (and
// any stage after it) left for the send.
class CycleRecord {
 public:
  void Take(const Recorder& recorder, const _kelma_data_packet& packet, uint16_t flags) noexcept;
  // `targets`: the targets the cycle put on the link (Cycle::sent).
  void Commit(Recorder& recorder, const ActuatorTargets& targets) noexcept;
  // Motion cueing ran in this cycle: the telemetry it held and its pose go with the record.
  void Cueing(const float telemetry[8], const float pose[6]) noexcept;
  // A profile was active in this cycle: its identity goes with the record.
  void Profile(uint32_t identity) noexcept;
  // Flags that the cycle learnt after the take (what the send made of it).
  void AddFlags(uint16_t flags) noexcept;

 private:
  bool taken_ = false;
  recording::Record record_;
};

}  // namespace KELMASDK
