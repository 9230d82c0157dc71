// Hints to the processor that change no result, only how long an access takes.
#pragma once

namespace KELMASDK::platform {

// Inside a spin wait: lets the other hardware thread of the core run, and ends the wait without
// the penalty of a mispredicted memory order.
inline void PauseHint() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Fetches the cache line at `address` for writing, without waiting: a later store to it then
// finds it in this core's cache, owned, instead of taking it from the core that last read it.
// Where the processor has no such prefetch, a prefetch for reading.
void PrefetchForWrite(const void* address) noexcept;

}  // namespace KELMASDK::platform
