#include "platform/wake.h"

#include <windows.h>

namespace KELMASDK::platform {

// std::atomic<uint32_t> has the size and representation of the word it holds, which is what
// WaitOnAddress compares.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void WaitForChange(const std::atomic<uint32_t>& word, uint32_t seen) noexcept {
  WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&word), &seen, sizeof(seen), INFINITE);
}

void WakeAllWaiters(std::atomic<uint32_t>& word) noexcept { WakeByAddressAll(&word); }

}  // namespace KELMASDK::platform
