// How late the deadline sleep and the timed wait on the wake word wake, and the rate that a loop
// of 5 ms pauses reaches: first with the timers a thread starts with (the baseline), then with
// the tight timers that the update thread asks for. On Windows an ordinary timer rounds each
// sleep up to the 15.6 ms tick, which turns a 100 Hz update loop into a 60 Hz one; this shows
// whether the high-resolution timer avoids that.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/wake.h"

namespace {

using KELMASDK::platform::MonotonicNowNs;
using KELMASDK::platform::SleepForNs;
using KELMASDK::platform::SleepUntilNs;

constexpr int64_t kMillisecond = 1'000'000;

struct Summary {
  double medianUs;
  double p99Us;
  double maxUs;
};

// Nearest-rank percentiles of the overshoots, in microseconds.
Summary Summarise(std::vector<int64_t> overshootNs) {
  std::sort(overshootNs.begin(), overshootNs.end());
  const auto rank = [&](double fraction) {
    auto index = static_cast<size_t>(fraction * static_cast<double>(overshootNs.size()));
    return static_cast<double>(overshootNs[std::min(index, overshootNs.size() - 1)]) / 1e3;
  };
  return {rank(0.5), rank(0.99), static_cast<double>(overshootNs.back()) / 1e3};
}

void Print(const char* what, int64_t durationNs, const Summary& s, size_t samples) {
  std::printf("%-28s %3lld ms  samples %4zu  overshoot us: median %8.1f  p99 %8.1f  max %8.1f\n",
              what, static_cast<long long>(durationNs / kMillisecond), samples, s.medianUs, s.p99Us,
              s.maxUs);
}

// SleepForNs as the update thread uses it: the deadline is taken inside the call.
Summary MeasureSleepFor(int64_t durationNs, int samples) {
  std::vector<int64_t> overshoot;
  overshoot.reserve(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const int64_t start = MonotonicNowNs();
    SleepForNs(durationNs);
    overshoot.push_back(MonotonicNowNs() - start - durationNs);
  }
  return Summarise(std::move(overshoot));
}

// SleepUntilNs on deadlines one period apart, so that lateness does not add up.
Summary MeasureSleepUntil(int64_t durationNs, int samples) {
  std::vector<int64_t> overshoot;
  overshoot.reserve(static_cast<size_t>(samples));
  int64_t deadline = MonotonicNowNs();
  for (int i = 0; i < samples; ++i) {
    deadline += durationNs;
    SleepUntilNs(deadline);
    const int64_t woke = MonotonicNowNs();
    overshoot.push_back(woke - deadline);
    deadline = std::max(deadline, woke - durationNs);
  }
  return Summarise(std::move(overshoot));
}

// A timed wait on a wake word that nobody bumps, as the update thread's wait for a packet with
// a deadline is when nothing arrives.
Summary MeasureTimedWait(int64_t durationNs, int samples) {
  KELMASDK::platform::WakeWord word;
  std::vector<int64_t> overshoot;
  overshoot.reserve(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const int64_t deadline = MonotonicNowNs() + durationNs;
    word.WaitForChange(word.Read(), deadline);
    overshoot.push_back(MonotonicNowNs() - deadline);
  }
  return Summarise(std::move(overshoot));
}

// The update thread's pause: each sleep starts when the previous one has ended.
double PauseLoopHz(int64_t pauseNs, int rounds) {
  const int64_t start = MonotonicNowNs();
  for (int i = 0; i < rounds; ++i) {
    SleepForNs(pauseNs);
  }
  const double seconds = static_cast<double>(MonotonicNowNs() - start) / 1e9;
  return rounds / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
#if defined(_WIN32)
  const char* system = "Windows";
#else
  const char* system = "POSIX";
#endif
  std::printf("deadline sleep on %s, timer: %s\n", system, KELMASDK::platform::SleepTimerName());
  constexpr int64_t kPause = 5 * kMillisecond;
  for (const bool tight : {false, true}) {
    if (tight) {
      const bool granted = KELMASDK::platform::UseTightTimersOnThisThread();
      std::printf("-- tight timers, as the update thread asks for them (%s)\n",
                  granted ? "granted" : "refused");
    } else {
      std::printf("-- the timers a thread starts with (baseline)\n");
    }
    for (const int64_t duration : {5 * kMillisecond, 20 * kMillisecond}) {
      Print("SleepForNs", duration, MeasureSleepFor(duration, samples),
            static_cast<size_t>(samples));
      Print("SleepUntilNs (fixed period)", duration, MeasureSleepUntil(duration, samples),
            static_cast<size_t>(samples));
      Print("timed wait, nothing arrives", duration, MeasureTimedWait(duration, samples),
            static_cast<size_t>(samples));
    }
    std::printf("loop of 5 ms pauses: %.1f Hz (%.1f Hz with no overshoot)\n",
                PauseLoopHz(kPause, samples), 1e9 / static_cast<double>(kPause));
  }
  return 0;
}
