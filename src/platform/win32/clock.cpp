#include "platform/clock.h"

#include <windows.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace KELMASDK::platform {
namespace {

int64_t CounterFrequency() noexcept {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  return frequency;
}

// One timer per thread, made on the thread's first sleep. Systems before Windows 10 1803 lack
// the high-resolution kind; they get an ordinary timer.
class ThreadTimer {
 public:
  ThreadTimer() noexcept
      : handle_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                       TIMER_ALL_ACCESS)),
        highResolution_(handle_ != nullptr) {
    if (handle_ == nullptr) {
      handle_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
  }
  ~ThreadTimer() {
    if (handle_ != nullptr) {
      CloseHandle(handle_);
    }
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;

  const char* Name() const noexcept {
    if (highResolution_) {
      return "high-resolution waitable timer";
    }
    return handle_ != nullptr ? "ordinary waitable timer" : "Sleep (no waitable timer)";
  }

  void Sleep(int64_t durationNs) noexcept {
    if (handle_ == nullptr) {
      ::Sleep(static_cast<DWORD>(durationNs / 1'000'000 + 1));
      return;
    }
    LARGE_INTEGER due{};
    // Negative due times are relative, in 100 ns units.
    due.QuadPart = -((durationNs + 99) / 100);
    if (SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(handle_, INFINITE);
    } else {
      ::Sleep(static_cast<DWORD>(durationNs / 1'000'000 + 1));
    }
  }

 private:
  HANDLE handle_;
  bool highResolution_;
};

ThreadTimer& TimerOfThisThread() noexcept {
  thread_local ThreadTimer timer;
  return timer;
}

// Under Wine (Proton among others) a waitable timer runs in the wineserver and ends a 5 ms sleep
// about 0.8 ms late; Wine runs NtDelayExecution inside the process, as exact as the host's own
// sleep. On Windows that call follows the system timer's tick (15.6 ms), so it is taken only
// where ntdll says it is Wine's, by exporting wine_get_version.
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

DelayExecution WineDelayExecution() noexcept {
  static const DelayExecution delay = []() -> DelayExecution {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) {
      return nullptr;
    }
    return reinterpret_cast<DelayExecution>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
  }();
  return delay;
}

}  // namespace

int64_t MonotonicNowNs() noexcept {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const int64_t frequency = CounterFrequency();
  const int64_t ticks = counter.QuadPart;
  // Split so that the product cannot overflow for any realistic up-time.
  return (ticks / frequency) * 1'000'000'000 + (ticks % frequency) * 1'000'000'000 / frequency;
}

void SleepUntilNs(int64_t deadlineNs) noexcept {
  const DelayExecution wineDelay = WineDelayExecution();
  for (int64_t now = MonotonicNowNs(); now < deadlineNs; now = MonotonicNowNs()) {
    // A sleep longer than a day at a time keeps the 100 ns count far from overflow.
    const int64_t remaining = std::min<int64_t>(deadlineNs - now, 86'400'000'000'000);
    if (wineDelay != nullptr) {
      LARGE_INTEGER interval{};
      interval.QuadPart = -((remaining + 99) / 100);  // relative, in 100 ns units
      wineDelay(FALSE, &interval);
    } else {
      TimerOfThisThread().Sleep(remaining);
    }
  }
}

bool UseTightTimersOnThisThread() noexcept { return true; }

const char* SleepTimerName() noexcept {
  return WineDelayExecution() != nullptr ? "NtDelayExecution (Wine)" : TimerOfThisThread().Name();
}

}  // namespace KELMASDK::platform
