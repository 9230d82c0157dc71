// The update loop's cycle as an ordered list of stages. Each stage is a small type: what it does
// to the cycle's packet and flags, and when, if ever, it wants a cycle that no packet brings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sent_motion.h"
#include "kelma.h"
#include "platform/wake.h"

namespace KELMASDK {

// One cycle as the stages see it, in list order.
struct Cycle {
  // The update thread's private copy: the host's latest packet at the start, changed in place
  // by the stages (pose inputs first, then what the send makes of it).
  _kelma_data_packet& packet;
  // The clock when the cycle began (after the wait), and when it released the update mutex
  // (set before the Finish calls).
  int64_t startNs = 0;
  int64_t endNs = 0;
  // The recording flags of the cycle (recording::kFlag*): the loop sets origin mode, axis
  // processing and the link's flag; stages add theirs before the recorder takes the cycle.
  uint16_t flags = 0;
  // Set by the send: the link was lost with reconnection on; the loop ends after this cycle's
  // Finish calls (no pause follows).
  bool linkLost = false;
  // With recording::kFlagCueing: the telemetry the cueing filters held (8 floats, as
  // kelma_telemetry orders them) and their pose (6, rad and m), for the recorder.
  float cueing[14] = {};
  // With recording::kFlagProfile: the active profile's identity, for the recorder.
  uint32_t profile = 0;
  // Recording flags that the send adds (the safety stage's: kFlagStopParking, kFlagSafetyCut,
  // kFlagStopped, kFlagGentleResume), after the recorder's take; the recorder adds them to the
  // record (the report reads `flags`, which holds them too).
  uint16_t sentFlags = 0;
  // What the send put on the link, for the recorder and the cycle report.
  SentMotion sent{};
};

// Why a loop starts: the first after the start-up, or again after a reconnection.
enum class LoopStart { First, Reconnected };

// A stage of the update loop. Every hook runs on the update thread. Run is called in list order
// with the update mutex held (the host's update callback runs inside the send); Finish is called
// in list order after the mutex has been released (the recorder's file write, the pause).
class CycleStage {
 public:
  CycleStage() = default;
  CycleStage(const CycleStage&) = delete;
  CycleStage& operator=(const CycleStage&) = delete;
  virtual ~CycleStage() = default;

  // A loop starts; `nowNs` is the monotonic clock.
  virtual void LoopStarted(int64_t /*nowNs*/, LoopStart /*why*/) {}
  // When the stage wants a cycle even if no packet comes, on the monotonic clock;
  // platform::kNoDeadlineNs for never. The loop waits until the nearest deadline of all stages,
  // a packet or a stop. A stage that runs every cycle while it is active returns a time at or
  // before the start of its next cycle (the pause then sets the rate); while it is inactive it
  // returns kNoDeadlineNs, so that an idle loop never wakes.
  virtual int64_t NextDeadlineNs() const noexcept { return platform::kNoDeadlineNs; }
  // The wait ended with a packet.
  virtual void PacketTaken(int64_t /*nowNs*/) {}
  // The wait ended at a deadline with no packet (every stage is asked): true when this stage
  // wants a cycle now, with the latest packet afresh. A stage whose deadline has passed either
  // returns true or moves its deadline on; otherwise the loop would spin.
  virtual bool DeadlinePassed(int64_t /*nowNs*/) { return false; }
  // The cycle, with the update mutex held.
  virtual void Run(Cycle& /*cycle*/) {}
  // After the cycle, with the update mutex released.
  virtual void Finish(Cycle& /*cycle*/) {}
  // The loop ends (a stop, a lost link), with the update mutex held.
  virtual void LoopEnded() noexcept {}
};

using CycleStages = std::vector<std::unique_ptr<CycleStage>>;

}  // namespace KELMASDK
