// Waiting for a 32-bit word to change, and waking those who wait for it, without a mutex.
#pragma once

#include <atomic>
#include <cstdint>

namespace KELMASDK::platform {

// Returns once the word no longer holds `seen` (it may also return spuriously).
void WaitForChange(const std::atomic<uint32_t>& word, uint32_t seen) noexcept;

// Wakes every thread waiting in WaitForChange on this word.
void WakeAllWaiters(std::atomic<uint32_t>& word) noexcept;

}  // namespace KELMASDK::platform
