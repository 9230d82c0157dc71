// Per-call latencies of one benchmark run, kept in storage reserved before the timed loop so
// that recording a sample never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelma_bench {

struct LatencySummary {
  double meanNs = 0;
  double medianNs = 0;
  double p99Ns = 0;
  double maxNs = 0;
};

class LatencySamples {
 public:
  // One stripe of `perThread` samples for each of `threads` writer threads.
  LatencySamples(int threads, std::size_t perThread);

  void Record(int thread, std::size_t index, int64_t ns) noexcept {
    if (index < perThread_) {
      ns_[static_cast<std::size_t>(thread) * perThread_ + index] = ns;
    }
  }

  // Over every recorded sample; call once all writers are done.
  LatencySummary Summarise(std::size_t recordedPerThread);

 private:
  std::size_t perThread_;
  int threads_;
  std::vector<int64_t> ns_;
};

}  // namespace kelma_bench
