// The update loop's cycle as an ordered list of stages. Each stage is a small type: what it does
// to the cycle's packet and flags, and when, if ever, it wants a cycle that no packet brings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sent_motion.h"
#include "kelma.h"
#include "motion/cue_shaping.h"
#include "platform/wake.h"
#include "protocol/controller_models.h"
#include "protocol/wire_format.h"

namespace KELMASDK {

struct TargetMap;

// What the send makes of the cycle once the safety stage has seen the mixed targets.
enum class SafetyAction {
  Send,  // as without the stage (the targets possibly limited; origin mode as ever)
  Ramp,  // the mixed targets and the packet's speeds, on the way to or from the origin, even in
         // origin mode
  Hold,  // no motion and no raw command
};

// What the mixing stage made of the cycle's packet copy, for every stage after it: a limiter
// acting on the actuator targets, and the send, which takes the targets from here (and tells
// what went out in Cycle::sent, which the report and the recorder read). A stage that changes a
// target after the mixing changes it here.
struct MixedMotion {
  // The model's row the link mixed for (CycleLink::Model); null when there is none (a LAN
  // link that found no unit): the values are limited but not mixed.
  const ControllerModel* model = nullptr;
  // axis1 to axis6 after the mixing, the profile's target map and the target limits.
  ActuatorTargets targets{};
  // How many of them the model moves (the rest are sent as they are, or not at all).
  int actuators = 0;
  // Every value the link's route sends is a finite number; a cycle with one that is not moves
  // nothing (and logs the overflow message, unless it is driven to the origin).
  bool finite = false;
  // The cycle drives the seat to its origin (origin mode or the watchdog's park), read once for
  // the stages after the mixing.
  bool toOrigin = false;
};

// One cycle as the stages see it, in list order. What one stage makes for a later one goes
// here, never through the context: the context holds what host threads and the update thread
// share.
//
// The order of the stages and what each leaves in the cycle:
//   host watchdog     flags (parked, gentle resume), replyDeadlineNs
//   profile           the pose inputs of `packet`, targetMap, profileCueing, profileSafety,
//                     profile, cueShaping
//   cueing            the pose inputs of `packet` (the cue shaped by cueShaping, through the
//                     soft edge, placed for the link's mixing), cueing (flagged kFlagCueing)
//   recorder (take)   the packet and flags as they stand before the send
//   gentle resume     the speeds of `packet` on a cycle flagged so
//   mixing            `packet` limited and mixed for the link's model, `mixed`
//   safety            the limiter and the software stop on `mixed` (and the speeds of
//                     `packet` on a ramp), `safety`; its flags in `flags` and `sentFlags`
//   send              the link's commands or datagram from `packet`, `mixed` and `safety`;
//                     `sent` (what went out: the origin pose in origin mode, parks and
//                     holds), linkLost
//   report            one cycle report from the flags and `sent`
//   recorder (commit) after the update mutex is released: the record, with `sent`'s targets
//   pause             the pause from endNs
// `mixed` is what the send is to send (a limiter changes it); `sent` is what it did send.
struct Cycle {
  // The update thread's private copy: the host's latest packet at the start, changed in place
  // by the stages (pose inputs first, then what the mixing makes of it: the limited speeds and
  // pose inputs, the actuator targets also held in `mixed`).
  _kelma_data_packet& packet;
  // The clock when the cycle began (after the wait), and when it released the update mutex
  // (set before the Finish calls).
  int64_t startNs = 0;
  int64_t endNs = 0;
  // The recording flags of the cycle (recording::kFlag*): the loop sets origin mode, axis
  // processing and the link's flag; stages add theirs before the recorder takes the cycle.
  uint16_t flags = 0;
  // Set by the host watchdog: when the cycle's status reads give up (no limit while it is off).
  int64_t replyDeadlineNs = platform::kNoDeadlineNs;
  // Set by the profile stage: the active profile's map of the mixed targets, for the mixing;
  // null while the targets pass as mixed.
  const TargetMap* targetMap = nullptr;
  // Set by the profile stage on the cycle that switches to a profile with a cueing section: its
  // parameters, which the cueing stage takes (and checks) as its own.
  std::optional<kelma_cueing> profileCueing{};
  // Set by the profile stage while a profile is active: what its inputs' invert, gain and limit
  // make of the cue, for the cueing stage (the identity without a profile).
  CueShaping cueShaping{};
  // Set by the profile stage on the cycle that switches to a profile with a safety section: its
  // settings, which the safety stage takes (and checks) as the host's own.
  std::optional<kelma_safety> profileSafety{};
  // Set by the mixing stage.
  MixedMotion mixed{};
  // Set by the safety stage: what the send does with `mixed` (a software stop's ramp sends it
  // even in origin mode; its hold sends no speed, position or raw command).
  SafetyAction safety = SafetyAction::Send;
  // Set by the send: the link was lost with reconnection on; the loop ends after this cycle's
  // Finish calls (no pause follows).
  bool linkLost = false;
  // With recording::kFlagCueing: the telemetry the cueing filters held (8 floats, as
  // kelma_telemetry orders them) and their pose (6, rad and m), for the recorder.
  float cueing[14] = {};
  // With recording::kFlagProfile: the active profile's identity, for the recorder.
  uint32_t profile = 0;
  // Recording flags that stages after the recorder's take add (the safety stage's:
  // kFlagStopParking, kFlagSafetyCut, kFlagStopped, kFlagGentleResume); the recorder adds them
  // to the record (the report reads `flags`, which holds them too).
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
  // Work that must not hold the update mutex (looking at and reading a file): when it is next
  // due, on the monotonic clock; platform::kNoDeadlineNs for never. The loop wakes for it as
  // for NextDeadlineNs.
  virtual int64_t NextLookNs() const noexcept { return platform::kNoDeadlineNs; }
  // Once NextLookNs has come, with the update mutex released: after a wait that ended with a
  // packet (before PacketTaken and the cycle) or at a deadline (before DeadlinePassed). It moves
  // NextLookNs on; what it finds it keeps for its DeadlinePassed or Run, which hand it over
  // with the mutex held.
  virtual void Look(int64_t /*nowNs*/) {}
  // The wait ended with new data (a Write, a mode change, a host call that wakes the loop).
  // False when, as far as this stage can tell, the wake only asked the loop to take a changed
  // deadline of this stage: the loop then runs no cycle and waits again (with the new
  // deadlines). Every stage is asked; one that says false is enough.
  virtual bool CycleWanted() { return true; }
  // The wait ended with a packet and a cycle follows.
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
