/*
 * Gathers the recorded part of each writer's stripe into one sorted copy and reduces it to mean,
 * median, p99 and maximum.
 */
#include "latency_samples.h"

#include <algorithm>

namespace kelma_bench {

LatencySamples::LatencySamples(int threads, std::size_t perThread)
    : perThread_(perThread),
      threads_(threads),
      ns_(static_cast<std::size_t>(threads) * perThread, 0) {}

LatencySummary LatencySamples::Summarise(std::size_t recordedPerThread) {
  // Record drops indexes past the stripe, so a larger count is cut to it; unrecorded entries below
  // the count enter as 0 ns.
  const std::size_t per = std::min(recordedPerThread, perThread_);
  std::vector<int64_t> all;
  all.reserve(per * static_cast<std::size_t>(threads_));
  for (int t = 0; t < threads_; ++t) {
    const auto first =
        ns_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(t) * perThread_);
    all.insert(all.end(), first, first + static_cast<std::ptrdiff_t>(per));
  }
  LatencySummary s;
  if (all.empty()) {
    return s;
  }
  std::sort(all.begin(), all.end());
  double sum = 0;
  for (const int64_t v : all) {
    sum += static_cast<double>(v);
  }
  // Nearest rank.
  const auto rank = [&](double fraction) {
    // Of 480 samples, the median is index 240 and p99 index 475 (475.2 cut down).
    const auto i = static_cast<std::size_t>(fraction * static_cast<double>(all.size()));
    return static_cast<double>(all[std::min(i, all.size() - 1)]);
  };
  s.meanNs = sum / static_cast<double>(all.size());
  s.medianNs = rank(0.5);
  s.p99Ns = rank(0.99);
  s.maxNs = static_cast<double>(all.back());
  return s;
}

}  // namespace kelma_bench
