#include "platform/wake.h"

namespace KELMASDK::platform {

// libstdc++ waits on a futex here: no mutex on the waking side.
void WaitForChange(const std::atomic<uint32_t>& word, uint32_t seen) noexcept { word.wait(seen); }

void WakeAllWaiters(std::atomic<uint32_t>& word) noexcept { word.notify_all(); }

}  // namespace KELMASDK::platform
