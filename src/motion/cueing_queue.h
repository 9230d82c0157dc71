// The telemetry on its way from host threads to the washout filters. A host thread pushes the
// values as written with a time stamp that is cheap to read (`StampedTelemetry`, one cache line);
// the update thread turns the stamps into the monotonic clock's time and the values into the
// filters' input (`TimedCueingInput`), which the filters take step by step.
#pragma once

#include <cstdint>

#include "motion/cueing_filter.h"
#include "motion/sample_ring.h"

namespace KELMASDK {

// The telemetry's values in the order of kelma_telemetry: accelX .. attitudePitch.
inline constexpr int kTelemetryValues = 8;

// One cache line each, so that a push writes one line.
struct alignas(64) StampedTelemetry {
  uint64_t stamp = 0;
  float values[kTelemetryValues] = {};
};

struct TimedCueingInput {
  int64_t timeNs = 0;
  CueingInput input;
};

// Shared by host threads (push) and the update thread.
using TelemetryRing = SampleRing<StampedTelemetry, &StampedTelemetry::stamp>;
// The update thread's own samples, each at its monotonic time.
using CueingQueue = SampleRing<TimedCueingInput, &TimedCueingInput::timeNs>;

// The values as the filters take them: denormal values read as 0. The caller checks them.
CueingInput InputOf(const float values[kTelemetryValues]) noexcept;

}  // namespace KELMASDK
