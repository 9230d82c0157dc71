// Reading another thread's CPU time and wake-ups from outside it (Linux).
#pragma once

#include <cstdint>
#include <thread>

namespace KELMASDK::bench {

// CPU time (user + system) that `thread` has used so far, in nanoseconds; -1 if unreadable.
int64_t ThreadCpuNs(std::thread& thread);

// The kernel's id of the calling thread.
int CurrentThreadId();

// Times the thread `tid` of this process gave up the CPU of its own accord (sleeps and waits),
// from /proc; -1 if unreadable. An idle thread that waits properly adds none.
int64_t VoluntarySwitches(int tid);

}  // namespace KELMASDK::bench
