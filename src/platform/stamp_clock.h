// Time stamps for a host thread's hot path, cheaper to read than the monotonic clock, and the
// scale that turns them into the monotonic clock's nanoseconds on the thread that takes them.
#pragma once

#include <cstdint>

namespace KELMASDK::platform {

// The processor's cycle counter where it runs at a constant rate on every core (x86-64 with an
// invariant time-stamp counter: about 11 ns to read, where the monotonic clock takes 25 ns
// natively and about 90 ns under Wine); elsewhere the monotonic clock's nanoseconds.
uint64_t ReadStamp() noexcept;

// A reading of both clocks at one moment, and the monotonic nanoseconds per stamp measured from
// the library's load to that moment. A stamp s then stands for
// `ns + (s - stamp) * nsPerStamp` (the difference taken signed).
struct StampScale {
  int64_t ns = 0;
  uint64_t stamp = 0;
  double nsPerStamp = 1.0;
};

// Reads both clocks now. In the first millisecond after the library's load the rate is not yet
// known to better than the readings' own spread: the scale then puts every stamp at `ns`.
StampScale ReadStampScale() noexcept;

// The monotonic time a stamp stands for under a scale.
int64_t StampToNs(const StampScale& scale, uint64_t stamp) noexcept;

}  // namespace KELMASDK::platform
