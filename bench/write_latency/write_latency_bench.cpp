// Latency of the packet hand-over: the library's Write against a mutex-guarded baseline, alone
// and while another thread holds updateMutex the way a slow serial cycle does. Google Benchmark
// reports means; the counters give the median, p99 and maximum of the timed calls, and the
// operator new calls made on the writing threads during the timed loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "allocation_counter.h"
#include "engine/client_context.h"
#include "engine/client_operations.h"
#include "latency_samples.h"
#include "mutex_handover.h"
#include "platform/clock.h"

namespace kelma_bench {
namespace {

using KELMASDK::ClientContext;
using KELMASDK::Environment;

constexpr int64_t kMicrosecond = 1'000;
// The holder gives the mutex up for this long between stretches, as the update thread does
// around its pause.
constexpr int64_t kFreeNs = 200 * kMicrosecond;
// Under load a writer pauses 0.5 to 2.5 ms between calls (a host writing at a few hundred Hz),
// so that calls fall at every phase of the holder's stretches.
constexpr int64_t kMinPauseNs = 500 * kMicrosecond;
constexpr int64_t kPauseSpanNs = 2'000 * kMicrosecond;

inline int64_t NowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The library's hand-over on a context that has never been opened; the consumer does what the
// update thread does with the exchange.
class KelmaHandover {
 public:
  void Write(const _kelma_data_packet& packet) noexcept { KELMASDK::Write(context_, &packet); }
  std::mutex& UpdateMutex() noexcept { return context_.exchange->updateMutex; }

  void Consume(std::atomic<uint64_t>& taken) {
    KELMASDK::PacketExchange& exchange = *context_.exchange;
    _kelma_data_packet packet{};
    std::unique_lock<std::mutex> lock(exchange.updateMutex);
    while (exchange.TakeLatest(lock, packet) == KELMASDK::TakeResult::Packet) {
      taken.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      lock.lock();
    }
  }

  void Stop() { KELMASDK::Close(context_); }

 private:
  ClientContext context_{Environment{}};
};

// A consumer taking packets, and, for holdNs > 0, a thread that holds the update mutex for
// holdNs at a time (sleeping, as a cycle blocked on a serial reply does).
template <class Handover>
class Load {
 public:
  Load(Handover& handover, int64_t holdNs) : handover_(handover) {
    consumer_ = std::thread([this] { handover_.Consume(taken_); });
    if (holdNs > 0) {
      holder_ = std::thread([this, holdNs] {
        while (!stopHolder_.load()) {
          {
            const std::lock_guard<std::mutex> guard(handover_.UpdateMutex());
            KELMASDK::platform::SleepForNs(holdNs);
          }
          KELMASDK::platform::SleepForNs(kFreeNs);
        }
      });
    }
  }
  ~Load() {
    stopHolder_.store(true);
    if (holder_.joinable()) {
      holder_.join();
    }
    handover_.Stop();
    consumer_.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  uint64_t Taken() const noexcept { return taken_.load(); }

 private:
  Handover& handover_;
  std::atomic<uint64_t> taken_{0};
  std::atomic<bool> stopHolder_{false};
  std::thread consumer_;
  std::thread holder_;
};

void Report(benchmark::State& state, const LatencySummary& s, uint64_t allocations) {
  state.counters["mean_ns"] = s.meanNs;
  state.counters["median_ns"] = s.medianNs;
  state.counters["p99_ns"] = s.p99Ns;
  state.counters["max_ns"] = s.maxNs;
  state.counters["allocs"] = static_cast<double>(allocations);
}

// Cheap per-thread pseudo-random pauses.
class PauseSource {
 public:
  explicit PauseSource(uint64_t seed) noexcept : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  int64_t NextNs() noexcept {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return kMinPauseNs + static_cast<int64_t>(state_ % static_cast<uint64_t>(kPauseSpanNs));
  }

 private:
  uint64_t state_;
};

// The floor under every figure below: two clock readings with nothing between them.
void ClockReadings(benchmark::State& state) {
  LatencySamples samples(1, static_cast<std::size_t>(state.max_iterations));
  std::size_t i = 0;
  for (auto _ : state) {
    const int64_t start = NowNs();
    const int64_t end = NowNs();
    samples.Record(0, i++, end - start);
    state.SetIterationTime(static_cast<double>(end - start) * 1e-9);
  }
  Report(state, samples.Summarise(i), 0);
}

// Back-to-back calls with no consumer and no other thread.
template <class Handover>
void Alone(benchmark::State& state) {
  Handover handover;
  LatencySamples samples(1, static_cast<std::size_t>(state.max_iterations));
  _kelma_data_packet packet = KELMASDK::InitialPacket();
  std::size_t i = 0;
  const uint64_t allocationsBefore = CountedAllocations();
  {
    const CountAllocations counting;
    for (auto _ : state) {
      packet.axis1 = static_cast<float>(i & 0xFF) / 256.0F;
      const int64_t start = NowNs();
      handover.Write(packet);
      const int64_t end = NowNs();
      samples.Record(0, i++, end - start);
      state.SetIterationTime(static_cast<double>(end - start) * 1e-9);
    }
  }
  Report(state, samples.Summarise(i), CountedAllocations() - allocationsBefore);
}

template <class Handover>
struct SharedRun {
  SharedRun(int threads, std::size_t perThread, int64_t holdNs)
      : samples(threads, perThread), load(handover, holdNs) {}
  Handover handover;
  LatencySamples samples;
  Load<Handover> load;
};

// Writers (one per benchmark thread) at random moments against a consumer, with the update
// mutex held in stretches of range(0) microseconds (0: consumer only).
template <class Handover>
void UnderLoad(benchmark::State& state) {
  static std::unique_ptr<SharedRun<Handover>> shared;
  const int thread = state.thread_index();
  uint64_t allocationsBefore = 0;
  if (thread == 0) {
    shared = std::make_unique<SharedRun<Handover>>(state.threads(),
                                                   static_cast<std::size_t>(state.max_iterations),
                                                   state.range(0) * kMicrosecond);
    allocationsBefore = CountedAllocations();
  }
  // Thread 0's set-up is visible to the others once the loop has begun.
  SharedRun<Handover>* run = nullptr;
  PauseSource pauses(static_cast<uint64_t>(thread) + 1);
  _kelma_data_packet packet = KELMASDK::InitialPacket();
  std::size_t i = 0;
  {
    const CountAllocations counting;
    for (auto _ : state) {
      if (run == nullptr) {
        run = shared.get();
      }
      KELMASDK::platform::SleepForNs(pauses.NextNs());
      packet.axis1 = static_cast<float>(i & 0xFF) / 256.0F;
      const int64_t start = NowNs();
      run->handover.Write(packet);
      const int64_t end = NowNs();
      run->samples.Record(thread, i++, end - start);
      state.SetIterationTime(static_cast<double>(end - start) * 1e-9);
    }
  }
  if (thread == 0) {
    const uint64_t allocations = CountedAllocations() - allocationsBefore;
    const LatencySummary summary = run->samples.Summarise(i);
    state.counters["taken"] = static_cast<double>(run->load.Taken());
    shared.reset();
    Report(state, summary, allocations);
  }
}

constexpr benchmark::IterationCount kAloneCalls = 1'000'000;
constexpr benchmark::IterationCount kLoadedCallsPerThread = 3'000;

BENCHMARK(ClockReadings)->Name("clock_readings")->Iterations(kAloneCalls)->UseManualTime();
BENCHMARK_TEMPLATE(Alone, KelmaHandover)
    ->Name("Write/alone")
    ->Iterations(kAloneCalls)
    ->UseManualTime();
BENCHMARK_TEMPLATE(Alone, MutexHandover)
    ->Name("mutex_baseline/alone")
    ->Iterations(kAloneCalls)
    ->UseManualTime();

void LoadedArguments(benchmark::internal::Benchmark* b) {
  b->ArgName("hold_us")
      ->Arg(0)
      ->Arg(2'000)
      ->Threads(1)
      ->Threads(4)
      ->Iterations(kLoadedCallsPerThread)
      ->UseManualTime();
}
BENCHMARK_TEMPLATE(UnderLoad, KelmaHandover)->Name("Write/loaded")->Apply(LoadedArguments);
BENCHMARK_TEMPLATE(UnderLoad, MutexHandover)->Name("mutex_baseline/loaded")->Apply(LoadedArguments);

}  // namespace
}  // namespace kelma_bench
