// The stages of the update loop's cycle, and the one place where their list is built.
#pragma once

#include "engine/client_context.h"
#include "engine/cycle_link.h"
#include "engine/cycle_stage.h"
#include "engine/recorder.h"

namespace KELMASDK {

// The pause after each cycle, measured from the cycle's end: it bounds the command rate to the
// controller (and the rate of a stage that runs every cycle).
inline constexpr int64_t kCyclePauseNs = 5'000'000;

// The recording: takes the cycle's packet and flags before the send, and appends the record,
// with the targets the send made, after the update mutex has been released.
class RecorderStage final : public CycleStage {
 public:
  explicit RecorderStage(Recorder& recorder) noexcept : recorder_(recorder) {}
  void Run(Cycle& cycle) override;
  void Finish(Cycle& cycle) override;

 private:
  Recorder& recorder_;
  CycleRecord record_;
};

// The mixing, once for every link: PrepareMotion on the cycle's packet copy for the model's row
// the link gives (pose limits, the model's mixing, the profile's target map from the cycle,
// target limits), on the route the link sends by. Leaves Cycle::mixed for the stages after it.
class MixingStage final : public CycleStage {
 public:
  MixingStage(const ClientContext& context, const CycleLink& link) noexcept
      : context_(context), link_(link) {}
  void Run(Cycle& cycle) override;

 private:
  const ClientContext& context_;
  const CycleLink& link_;
};

// The send through the context's link: the commands or the datagram of the cycle's mixed
// motion, the status, raw commands, the host's callback. A link left inactive makes the context
// not ready; a lost serial link with reconnection on ends the loop.
class SendStage final : public CycleStage {
 public:
  SendStage(ClientContext& context, CycleLink& link) noexcept : context_(context), link_(link) {}
  void Run(Cycle& cycle) override;

 private:
  ClientContext& context_;
  CycleLink& link_;
};

// The pause of kCyclePauseNs from the cycle's end; none after the cycle that lost the link.
class PauseStage final : public CycleStage {
 public:
  void Finish(Cycle& cycle) override;
};

// The cycle's stages in their order, for one run of the update thread through `link`.
CycleStages BuildCycleStages(ClientContext& context, CycleLink& link);

}  // namespace KELMASDK
