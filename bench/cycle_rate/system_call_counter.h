// Counting the serial link's system calls on the update thread, without strace: the bench is
// linked with --wrap for poll, read and write, so that every call of these three in the
// library's objects (and the simulator's) goes through a counter first. Only the calls of the
// thread that has called CountCallsOfThisThread are counted.
#pragma once

#include <cstdint>

namespace KELMASDK::bench {

// From now on the calling thread's poll, read and write calls are counted.
void CountCallsOfThisThread() noexcept;

// The calls counted so far.
uint64_t CountedCalls() noexcept;

}  // namespace KELMASDK::bench
