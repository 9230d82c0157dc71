#include "engine/cueing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/host_watchdog.h"
#include "platform/clock.h"
#include "platform/stamp_clock.h"
#include "platform/wake.h"
#include "recording/recording_format.h"

namespace KELMASDK {
namespace {

// A stale sample (written before the loop ran) starts the filters no earlier than this.
constexpr int64_t kMaxStartBackNs = 50'000'000;

// The struct as the host passed it, with fields beyond its size (an older layout) zero. The
// first layout is the shortest one a host can have.
template <typename T>
bool CopyIn(const T* from, T& to) noexcept {
  if (from == nullptr) {
    return false;
  }
  uint32_t size = 0;
  std::memcpy(&size, from, sizeof(size));
  if (size != sizeof(T)) {
    return false;
  }
  std::memcpy(&to, from, sizeof(T));
  return true;
}

// The telemetry's values, accelX .. attitudePitch, lie one after the other in the struct.
static_assert(offsetof(kelma_telemetry, attitudePitch) - offsetof(kelma_telemetry, accelX) ==
              (kTelemetryValues - 1) * sizeof(float));

template <typename T>
bool CopyOut(const T& from, T* to) noexcept {
  if (to == nullptr || to->size != sizeof(T)) {
    return false;
  }
  std::memcpy(to, &from, sizeof(T));
  return true;
}

}  // namespace

int WriteTelemetry(ClientContext& context, const kelma_telemetry* telemetry) noexcept {
  kelma_telemetry copy{};
  if (!CopyIn(telemetry, copy) || !UsableTelemetry(copy)) {
    return -1;
  }
  StampedTelemetry sample;
  sample.stamp = platform::ReadStamp();
  std::memcpy(sample.values, &copy.accelX, sizeof(sample.values));
  const bool taken = context.cueing.telemetry.Push(sample);
  // Telemetry is the host's sign of life, as a Write is: the host watchdog counts it.
  context.watchdog.writes.fetch_add(1, std::memory_order_release);
  // While the filters move, the loop runs every cycle and takes the sample without being told.
  if (!taken) {
    PacketExchange& exchange = *context.exchange;
    exchange.newData.store(true);
    exchange.Wake();
  }
  return 0;
}

int GetPose(const ClientContext& context, kelma_pose* pose) noexcept {
  return CopyOut(context.cueing.pose.Load(), pose) ? 0 : -1;
}

namespace {

// Stores checked parameters for the cueing stage (and GetCueing); false, with the field that is
// out of range logged, when they are refused.
bool StoreCueing(CueingShared& cueing, const kelma_cueing& parameters) {
  if (const char* field = InvalidCueingField(parameters)) {
    Debug::Log(std::string("Cueing parameter ") + field + " is out of range; nothing changed.");
    return false;
  }
  cueing.parameters.Store(parameters);
  cueing.parametersSet.fetch_add(1, std::memory_order_release);
  return true;
}

}  // namespace

int SetCueing(ClientContext& context, const kelma_cueing* parameters) {
  // A first-layout struct leaves the later fields as they are in use.
  kelma_cueing copy{};
  if (!CueingIn(parameters, context.cueing.parameters.Load(), copy)) {
    Debug::Log("Cueing parameters refused: the size field is not sizeof(kelma_cueing).");
    return -1;
  }
  return StoreCueing(context.cueing, copy) ? 0 : -1;
}

int GetCueing(const ClientContext& context, kelma_cueing* parameters) noexcept {
  return CueingOut(context.cueing.parameters.Load(), parameters) ? 0 : -1;
}

int StopCueing(ClientContext& context) noexcept {
  context.cueing.stoppedAtPush.store(context.cueing.telemetry.Pushed());
  return 0;
}

uint64_t GetCueingClamps(const ClientContext& context) noexcept {
  return context.cueing.clamps.load(std::memory_order_relaxed);
}

CueingStage::CueingStage(ClientContext& context, const CycleLink& link) noexcept
    : context_(context), link_(link) {
  TakeParameters();
}

void CueingStage::LoopStarted(int64_t /*nowNs*/, LoopStart /*why*/) { running_ = false; }

void CueingStage::LoopEnded() noexcept {
  // The next loop's first cycle runs whatever was written meanwhile.
  context_.cueing.telemetry.StopDraining(0);
  running_ = false;
}

void CueingStage::StartRunning() noexcept {
  context_.cueing.telemetry.StartDraining();
  running_ = true;
}

void CueingStage::StopRunning(uint64_t pushedSeen) noexcept {
  running_ = false;
  // A sample pushed since this cycle looked may have counted on being taken: one more cycle
  // looks at it.
  if (!context_.cueing.telemetry.StopDraining(pushedSeen)) {
    context_.exchange->newData.store(true);
  }
}

int64_t CueingStage::NextDeadlineNs() const noexcept {
  // At once: at or before the next cycle's start.
  return running_ ? 0 : platform::kNoDeadlineNs;
}

void CueingStage::Run(Cycle& cycle) {
  if (cycle.profileCueing) {
    // A profile's cueing section is set as the host's own would be, and shows in GetCueing; the
    // filters move to it at their own limits.
    if (!StoreCueing(context_.cueing, *cycle.profileCueing)) {
      Debug::Log("The profile's cueing parameters were refused; cueing is unchanged.");
    }
  }
  int64_t atNs = cycle.startNs;
  // The packet copy as the pose sent is told (the cue unplaced), for GetPose.
  _kelma_data_packet shown = cycle.packet;
  uint32_t edges = 0;
  if (Apply(cycle.packet, shown, cycle.cueShaping, cycle.startNs, atNs)) {
    cycle.flags |= recording::kFlagCueing;
    Recorded(cycle.cueing, cycle.cueing + 8);
    edges = runner_.AtEdge();
    Publish(shown, atNs, edges);
    return;
  }
  Publish(cycle.packet, atNs, edges);
}

void CueingStage::TakeParameters() noexcept {
  const uint32_t set = context_.cueing.parametersSet.load(std::memory_order_acquire);
  if (set != parametersSeen_) {
    parametersSeen_ = set;
    runner_.Configure(context_.cueing.parameters.Load(), running_);
  }
}

int64_t CueingStage::TakeTelemetry() noexcept {
  const platform::StampScale scale = platform::ReadStampScale();
  context_.cueing.telemetry.DrainAtOrBefore(scale.stamp, [&](const StampedTelemetry& sample) {
    pending_.Push(
        TimedCueingInput{platform::StampToNs(scale, sample.stamp), InputOf(sample.values)});
  });
  return platform::StampToNs(scale, scale.stamp);
}

void CueingStage::DropTelemetry() noexcept {
  context_.cueing.telemetry.Clear();
  pending_.Clear();
}

void CueingStage::Recorded(float telemetry[8], float pose[6]) const noexcept {
  runner_.HeldTelemetry(telemetry);
  for (int i = 0; i < kCueingChannels; ++i) {
    pose[i] = static_cast<float>(runner_.Filter().Pose(i));
  }
}

bool CueingStage::Apply(_kelma_data_packet& packet, _kelma_data_packet& shown,
                        const CueShaping& shaping, int64_t nowNs, int64_t& atNs) noexcept {
  const int64_t previousCycleNs = lastCycleNs_;
  lastCycleNs_ = nowNs;
  CueingShared& cueing = context_.cueing;
  TakeParameters();
  const uint64_t pushed = cueing.telemetry.Pushed();
  const uint64_t pushedBefore = pushedSeen_;
  pushedSeen_ = pushed;
  // A park that has begun (its origin command may not be written yet) stops the filters. A
  // sample pushed since the last cycle made no wake-up: the watchdog gets a cycle to see whether
  // it came after the park began and ends it.
  if (context_.watchdog.parking.load()) {
    if (running_) {
      StopRunning(pushedBefore);
      DropTelemetry();
    }
    return false;
  }
  const bool wanted = cueing.WantedAt(pushed);
  if (wanted || running_) {
    // The filters go on to the moment the samples were taken: a sample written since the cycle
    // began is in this cycle's command.
    nowNs = std::max(nowNs, TakeTelemetry());
    lastCycleNs_ = nowNs;
    atNs = nowNs;
  }
  if (!running_) {
    if (!wanted) {
      return false;
    }
    // From the oldest sample's time, but never before a cycle that has already sent a pose
    // without cueing: the filters' output must not make up for time already shown.
    int64_t start = nowNs;
    TimedCueingInput oldest;
    if (pending_.Oldest(oldest)) {
      start = std::clamp(oldest.timeNs, std::max(nowNs - kMaxStartBackNs, previousCycleNs), nowNs);
    }
    runner_.Restart(start);
    StartRunning();
  }
  runner_.Shape(shaping);
  runner_.AdvanceTo(nowNs, pending_, !wanted);
  atNs = runner_.FiltersNs();
  if (runner_.AddTo(packet, link_.Model()) != 0) {
    cueing.clamps.fetch_add(1, std::memory_order_relaxed);
  }
  PlaceCue(shown, runner_.Cue(), nullptr);
  if (!wanted && runner_.Filter().AtRest()) {
    StopRunning(pushed);
  }
  return true;
}

void CueingStage::Publish(const _kelma_data_packet& packet, int64_t nowNs,
                          uint32_t edges) noexcept {
  kelma_pose pose{};
  pose.size = sizeof(kelma_pose);
  pose.timeNs = nowNs;
  pose.flags = edges;
  float* fields[kCueingChannels] = {&pose.roll,  &pose.pitch, &pose.yaw,
                                    &pose.surge, &pose.sway,  &pose.heave};
  if (!DrivenToOrigin(context_)) {
    for (int i = 0; i < kCueingChannels; ++i) {
      const float input = PoseInputOf(packet, i);
      if (!std::isfinite(input)) {
        return;
      }
      *fields[i] = static_cast<float>(std::clamp(input, -1.0F, 1.0F) * runner_.Workspace(i));
    }
  }
  context_.cueing.pose.Store(pose);
}

}  // namespace KELMASDK
