// Counting the serial link's system calls on the update thread, without strace: the bench is
// linked with --wrap for poll, read and write, so that every call of these three in the
// library's objects (and the simulator's) goes through a counter first. Only the calls of the
// thread that has called CountCallsOfThisThread are counted. A program linked also with --wrap
// for ioctl and tcsetattr adds terminal_call_counter.cpp, which counts those.
#pragma once

#include <cstdint>

namespace KELMASDK::bench {

// From now on the calling thread's poll, read and write calls are counted.
void CountCallsOfThisThread() noexcept;

// The calls counted so far.
uint64_t CountedCalls() noexcept;

// Counts one call if the calling thread counts (for the wrappers).
void Count() noexcept;

}  // namespace KELMASDK::bench
