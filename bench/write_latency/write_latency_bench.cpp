// Latency of Write in the update thread's real loop, for hosts that write the way games do: a
// consumer takes each packet, holds the update mutex through a slow cycle (a position command and
// its status reply on a 115200 baud wire), then pauses 5 ms. Four hand-overs run the same hosts
// in the same run: the slot copy alone (the floor), the library's Write, the same Write with a
// wake system call on every call (as Windows had it before the waiter count), and the mutex and
// condition variable hand-over (the baseline). Printed: median, p99 and maximum of the timed
// calls, the share of writes that made the wake system call, and the operator new calls that
// the writing threads made while timed (the program replaces the global operator new). A fifth
// row times WriteTelemetry in the same loop, beside Write and the floor; a first one a plain copy
// of the packet with no flag at all (the floor taken the other way).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "handovers.h"
#include "heap_counter.h"
#include "latency_samples.h"
#include "platform/clock.h"

namespace kelma_bench {
namespace {

using KELMASDK::platform::MonotonicNowNs;
using test_support::CountAllocations;
using test_support::CountedAllocations;

constexpr int64_t kMicrosecond = 1'000;
constexpr int64_t kMillisecond = 1'000'000;

// A four-axis position exchange is 37 bytes, 3.2 ms at 115200 baud.
constexpr LoopTiming kRealLoop{.cycleNs = 3'200 * kMicrosecond, .pauseNs = 5 * kMillisecond};

struct Host {
  const char* name;
  int writers;
  // A fixed-rate host writes once a period, on deadlines a period apart; with a random span,
  // each writer instead pauses for the period plus 0 up to the span between its writes, so that
  // writes fall at every phase of the consumer's loop.
  int64_t periodNs;
  int64_t randomSpanNs;
  int writesEach;
};

constexpr Host kHosts[] = {
    {.name = "60 Hz host",
     .writers = 1,
     .periodNs = 16'666'667,
     .randomSpanNs = 0,
     .writesEach = 480},
    {.name = "1 kHz host",
     .writers = 1,
     .periodNs = 1 * kMillisecond,
     .randomSpanNs = 0,
     .writesEach = 4000},
    {.name = "4 writers, 0.5 to 2.5 ms apart",
     .writers = 4,
     .periodNs = 500 * kMicrosecond,
     .randomSpanNs = 2 * kMillisecond,
     .writesEach = 2000},
};

// Cheap per-thread pseudo-random numbers.
class Random {
 public:
  explicit Random(uint64_t seed) noexcept : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next() noexcept {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

// What one hand-over did over all rounds of one host.
struct Tally {
  Tally(int writers, int writesEach) : samples(writers, static_cast<std::size_t>(writesEach)) {}
  LatencySamples samples;
  uint64_t writes = 0;
  uint64_t allocations = 0;
  uint64_t systemWakes = 0;
  uint64_t taken = 0;
};

uint64_t SystemWakesOf(const LibraryWrite& handover) { return handover.SystemWakes(); }
uint64_t SystemWakesOf(const LibraryWriteTelemetry& handover) { return handover.SystemWakes(); }
uint64_t SystemWakesOf(const WriteWakingAlways& handover) { return handover.SystemWakes(); }
template <class Other>
uint64_t SystemWakesOf(const Other&) {
  return 0;
}
uint64_t TakenOf(const SlotCopy&) { return 0; }
uint64_t TakenOf(const PlainCopy&) { return 0; }
template <class Other>
uint64_t TakenOf(const Other& handover) {
  return handover.Taken();
}

// One round: a fresh hand-over (and its consumer) takes `count` writes from each writer; their
// times go to the tally's samples from index `first` on.
template <class Handover, class... Args>
void RunRound(const Host& host, Tally& tally, int first, int count, Args... args) {
  Handover handover(args...);
  const uint64_t allocationsBefore = CountedAllocations();
  const int64_t start = MonotonicNowNs() + 20 * kMillisecond;
  std::vector<std::thread> writers;
  for (int w = 0; w < host.writers; ++w) {
    writers.emplace_back([&, w] {
      Random random(static_cast<uint64_t>(w * 7919 + first) + 1);
      _kelma_data_packet packet = KELMASDK::InitialPacket();
      KELMASDK::platform::SleepUntilNs(start);
      int64_t next = start;
      const CountAllocations counting;
      for (int i = first; i < first + count; ++i) {
        if (host.randomSpanNs > 0) {
          KELMASDK::platform::SleepForNs(
              host.periodNs +
              static_cast<int64_t>(random.Next() % static_cast<uint64_t>(host.randomSpanNs)));
        } else {
          next += host.periodNs;
          KELMASDK::platform::SleepUntilNs(next);
        }
        packet.axis1 = static_cast<float>(i & 0xFF) / 256.0F;
        const int64_t before = MonotonicNowNs();
        handover.Write(packet);
        const int64_t after = MonotonicNowNs();
        tally.samples.Record(w, static_cast<std::size_t>(i), after - before);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  tally.allocations += CountedAllocations() - allocationsBefore;
  tally.systemWakes += SystemWakesOf(handover);
  tally.taken += TakenOf(handover);
  tally.writes += static_cast<uint64_t>(host.writers) * static_cast<uint64_t>(count);
}

void PrintRow(const char* what, Tally& tally, const LatencySummary& s, bool wakesKnown) {
  char woke[16] = "-";
  if (wakesKnown) {
    std::snprintf(
        woke, sizeof(woke), "%.1f %%",
        100.0 * static_cast<double>(tally.systemWakes) / static_cast<double>(tally.writes));
  }
  std::printf("  %-20s %10.0f %10.0f %10.0f %8s %7llu %7llu\n", what, s.medianNs, s.p99Ns, s.maxNs,
              woke, static_cast<unsigned long long>(tally.allocations),
              static_cast<unsigned long long>(tally.taken));
}

// The hand-overs take turns in rounds, so that a change in the machine's load during the
// run touches all alike.
constexpr int kRounds = 4;

void RunAndPrint(const Host& host, double scale) {
  const int perRound = std::max(10, static_cast<int>(host.writesEach * scale) / kRounds);
  const int writesEach = perRound * kRounds;
  std::printf("\n%s: %d write(s) by each of %d writer(s), in %d rounds\n", host.name, writesEach,
              host.writers, kRounds);
  std::printf("  %-20s %10s %10s %10s %8s %7s %7s\n", "hand-over", "median ns", "p99 ns", "max ns",
              "woke", "allocs", "cycles");
  Tally plain(host.writers, writesEach);
  Tally floor(host.writers, writesEach);
  Tally write(host.writers, writesEach);
  Tally telemetry(host.writers, writesEach);
  Tally always(host.writers, writesEach);
  Tally mutex(host.writers, writesEach);
  for (int round = 0; round < kRounds; ++round) {
    const int first = round * perRound;
    RunRound<PlainCopy>(host, plain, first, perRound);
    RunRound<SlotCopy>(host, floor, first, perRound);
    RunRound<LibraryWrite>(host, write, first, perRound, kRealLoop);
    RunRound<LibraryWriteTelemetry>(host, telemetry, first, perRound, kRealLoop);
    RunRound<WriteWakingAlways>(host, always, first, perRound, kRealLoop);
    RunRound<MutexHandover>(host, mutex, first, perRound, kRealLoop);
  }
  const auto all = static_cast<std::size_t>(writesEach);
  const LatencySummary p = plain.samples.Summarise(all);
  const LatencySummary f = floor.samples.Summarise(all);
  const LatencySummary w = write.samples.Summarise(all);
  const LatencySummary t = telemetry.samples.Summarise(all);
  const LatencySummary a = always.samples.Summarise(all);
  const LatencySummary m = mutex.samples.Summarise(all);
  PrintRow("plain-copy floor", plain, p, false);
  PrintRow("slot-copy floor", floor, f, false);
  PrintRow("Write (real loop)", write, w, true);
  PrintRow("WriteTelemetry", telemetry, t, true);
  PrintRow("Write, waking always", always, a, true);
  PrintRow("mutex baseline", mutex, m, false);
  std::printf("  Write p99 / floor p99: %.2f (goal: at most 1.5); median: %.2f\n",
              w.p99Ns / f.p99Ns, w.medianNs / f.medianNs);
  std::printf("  Write p99 / plain-copy floor p99: %.2f; median: %.2f\n", w.p99Ns / p.p99Ns,
              w.medianNs / p.medianNs);
  std::printf("  WriteTelemetry p99 / Write p99: %.2f; median: %.2f\n", t.p99Ns / w.p99Ns,
              t.medianNs / w.medianNs);
  std::printf("  WriteTelemetry p99 / floor p99: %.2f; median: %.2f\n", t.p99Ns / f.p99Ns,
              t.medianNs / f.medianNs);
  std::printf("  Write p99 / waking always p99: %.2f; median: %.2f\n", w.p99Ns / a.p99Ns,
              w.medianNs / a.medianNs);
  std::printf("  Write p99 / mutex baseline p99: %.4f; median: %.2f\n", w.p99Ns / m.p99Ns,
              w.medianNs / m.medianNs);
}

}  // namespace
}  // namespace kelma_bench

int main(int argc, char** argv) {
  // A scale below 1 shortens the run (fewer writes per host); 1 takes about 60 s.
  const double scale = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 1.0;
#if defined(_WIN32)
  const char* system = "Windows";
#else
  const char* system = "POSIX";
#endif
  std::printf(
      "write_latency on %s; consumer: %.1f ms cycle with the update mutex held, then a "
      "%.1f ms pause\n",
      system, static_cast<double>(kelma_bench::kRealLoop.cycleNs) / 1e6,
      static_cast<double>(kelma_bench::kRealLoop.pauseNs) / 1e6);
  std::printf("woke: writes that made the wake system call; cycles: packets the consumer took\n");
  for (const kelma_bench::Host& host : kelma_bench::kHosts) {
    kelma_bench::RunAndPrint(host, scale);
  }
  return 0;
}
