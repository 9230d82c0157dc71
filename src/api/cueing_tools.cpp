// Motion cueing outside a seat: the parameters' defaults and check, and the washout filters
// alone, for tools that draw what the parameters do.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "kelma.h"
#include "motion/cueing_filter.h"
#include "motion/cueing_modes.h"
#include "motion/cueing_parameters.h"
#include "motion/cueing_queue.h"
#include "motion/cueing_runner.h"

struct kelma_cueing_filter {
  KELMASDK::CueingFilter filter;
  // The workspace and each channel's soft edge, stepped with the filters.
  double workspace[KELMASDK::kCueingChannels] = {};
  KELMASDK::WorkspaceEdge edges[KELMASDK::kCueingChannels];
  // Time given but not yet run: less than one step.
  double restSeconds = 0.0;
};

namespace {

void CopyName(const char* name, char* out, int size) {
  if (out == nullptr || size < 1) {
    return;
  }
  const std::size_t n = std::min(std::strlen(name), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, name, n);
  out[n] = '\0';
}

constexpr double kStepSeconds = static_cast<double>(KELMASDK::kCueingStepNs) * 1e-9;

}  // namespace

KELMA_EXTERN_C int kelma_cueing_defaults(kelma_cueing* parameters) {
  return KELMASDK::CueingOut(KELMASDK::DefaultCueing(), parameters) ? 0 : -1;
}

KELMA_EXTERN_C int kelma_cueing_check(const kelma_cueing* parameters, char* field, int size) {
  if (parameters == nullptr) {
    CopyName("", field, size);
    return -1;
  }
  kelma_cueing whole{};
  if (!KELMASDK::CueingIn(parameters, KELMASDK::DefaultCueing(), whole)) {
    CopyName("size", field, size);
    return -1;
  }
  const char* invalid = KELMASDK::InvalidCueingField(whole);
  CopyName(invalid != nullptr ? invalid : "", field, size);
  return invalid != nullptr ? -1 : 0;
}

KELMA_EXTERN_C kelma_cueing_filter* kelma_cueing_filter_create(const kelma_cueing* parameters) {
  if (kelma_cueing_check(parameters, nullptr, 0) != 0) {
    return nullptr;
  }
  kelma_cueing whole{};
  KELMASDK::CueingIn(parameters, KELMASDK::DefaultCueing(), whole);
  auto* made = new (std::nothrow) kelma_cueing_filter;
  if (made != nullptr) {
    made->filter.Configure(whole);
    for (int i = 0; i < KELMASDK::kCueingChannels; ++i) {
      made->workspace[i] = whole.workspace[i];
    }
  }
  return made;
}

KELMA_EXTERN_C int kelma_cueing_filter_step(kelma_cueing_filter* filter,
                                            const kelma_telemetry* telemetry, double seconds) {
  if (filter == nullptr || telemetry == nullptr || telemetry->size != sizeof(kelma_telemetry) ||
      !KELMASDK::UsableTelemetry(*telemetry) || !std::isfinite(seconds) || seconds < 0.0) {
    return -1;
  }
  const float values[KELMASDK::kTelemetryValues] = {
      telemetry->accelX,    telemetry->accelY,  telemetry->accelZ,       telemetry->rateRoll,
      telemetry->ratePitch, telemetry->rateYaw, telemetry->attitudeRoll, telemetry->attitudePitch};
  const KELMASDK::CueingInput input = KELMASDK::InputOf(values);
  double total = filter->restSeconds + seconds;
  // A whole number of steps; the rounding of the sum is not allowed to lose one.
  const double steps = std::floor(total / kStepSeconds + 1e-9);
  for (double k = 0; k < steps; ++k) {
    filter->filter.Step(input);
    KELMASDK::StepCueEdges(filter->filter, filter->workspace, KELMASDK::CueShaping{}, filter->edges,
                           kStepSeconds);
  }
  total -= steps * kStepSeconds;
  filter->restSeconds = total > 0.0 ? total : 0.0;
  return 0;
}

KELMA_EXTERN_C int kelma_cueing_filter_pose(const kelma_cueing_filter* filter, kelma_pose* pose,
                                            kelma_pose* tilt) {
  if (filter == nullptr || pose == nullptr || pose->size != sizeof(kelma_pose) ||
      (tilt != nullptr && tilt->size != sizeof(kelma_pose))) {
    return -1;
  }
  const KELMASDK::CueingFilter& f = filter->filter;
  float* channels[6] = {&pose->roll,  &pose->pitch, &pose->yaw,
                        &pose->surge, &pose->sway,  &pose->heave};
  for (int i = 0; i < KELMASDK::kCueingChannels; ++i) {
    *channels[i] = static_cast<float>(f.Pose(i));
  }
  pose->flags = 0;
  pose->timeNs = 0;
  if (tilt != nullptr) {
    *tilt = kelma_pose{};
    tilt->size = sizeof(kelma_pose);
    tilt->roll = static_cast<float>(f.Tilt(0));
    tilt->pitch = static_cast<float>(f.Tilt(1));
  }
  return 0;
}

KELMA_EXTERN_C int kelma_cueing_filter_seat(const kelma_cueing_filter* filter, kelma_pose* seat) {
  if (filter == nullptr || seat == nullptr || seat->size != sizeof(kelma_pose)) {
    return -1;
  }
  float* channels[6] = {&seat->roll,  &seat->pitch, &seat->yaw,
                        &seat->surge, &seat->sway,  &seat->heave};
  seat->flags = 0;
  seat->timeNs = 0;
  for (int i = 0; i < KELMASDK::kCueingChannels; ++i) {
    *channels[i] = static_cast<float>(filter->edges[i].Value() * filter->workspace[i]);
    if (filter->edges[i].AtEdge()) {
      seat->flags |= 1U << i;
    }
  }
  return 0;
}

KELMA_EXTERN_C void kelma_cueing_filter_destroy(kelma_cueing_filter* filter) { delete filter; }
