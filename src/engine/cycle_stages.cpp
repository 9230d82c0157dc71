#include "engine/cycle_stages.h"

#include <memory>

#include "engine/cueing.h"
#include "engine/host_watchdog.h"
#include "engine/profile_stage.h"
#include "engine/report_stage.h"
#include "engine/safety_stage.h"
#include "motion/motion_pipeline.h"
#include "platform/clock.h"
#include "recording/recording_format.h"

namespace KELMASDK {

void RecorderStage::Run(Cycle& cycle) {
  record_.Take(recorder_, cycle.packet, cycle.flags);
  if ((cycle.flags & recording::kFlagCueing) != 0) {
    record_.Cueing(cycle.cueing, cycle.cueing + 8);
  }
  if ((cycle.flags & recording::kFlagProfile) != 0) {
    record_.Profile(cycle.profile);
  }
}

void RecorderStage::Finish(Cycle& cycle) {
  record_.AddFlags(cycle.sentFlags);
  record_.Commit(recorder_, cycle.sent.targets);
}

void MixingStage::Run(Cycle& cycle) {
  MixedMotion& mixed = cycle.mixed;
  mixed.model = link_.Model();
  mixed.finite = PrepareMotion(cycle.packet, mixed.model, context_.axisProcessing.load(),
                               link_.Route(), cycle.targetMap);
  mixed.targets = TargetsOf(cycle.packet);
  mixed.actuators = mixed.model != nullptr ? mixed.model->actuators : 0;
  mixed.toOrigin = DrivenToOrigin(context_);
}

void SendStage::Run(Cycle& cycle) {
  link_.Send(context_, cycle);
  if (!link_.Active()) {
    // The link stopped: nothing written moves the seat any more.
    context_.ready.store(false);
  }
}

void PauseStage::Finish(Cycle& cycle) {
  if (!cycle.linkLost) {
    platform::SleepUntilNs(platform::DeadlineAfter(cycle.endNs, kCyclePauseNs));
  }
}

CycleStages BuildCycleStages(ClientContext& context, CycleLink& link) {
  CycleStages stages;
  stages.push_back(std::make_unique<HostWatchdog>(context));
  stages.push_back(std::make_unique<ProfileStage>(context));
  if (context.extraStage) {
    stages.push_back(context.extraStage(context));
  }
  stages.push_back(std::make_unique<CueingStage>(context, link));
  stages.push_back(std::make_unique<RecorderStage>(context.recorder));
  stages.push_back(std::make_unique<GentleResumeStage>());
  stages.push_back(std::make_unique<MixingStage>(context, link));
  stages.push_back(std::make_unique<SafetyStage>(context));
  stages.push_back(std::make_unique<SendStage>(context, link));
  stages.push_back(std::make_unique<ReportStage>(context, link));
  stages.push_back(std::make_unique<PauseStage>());
  return stages;
}

}  // namespace KELMASDK
