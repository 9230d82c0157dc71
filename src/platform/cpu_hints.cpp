#include "platform/cpu_hints.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace KELMASDK::platform {
namespace {

#if defined(__x86_64__)
bool HasPrefetchForWrite() noexcept {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Extended features leaf: bit 8 of ECX reports PREFETCHW.
  return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1U << 8)) != 0;
}

const bool hasPrefetchForWrite = HasPrefetchForWrite();
#endif

}  // namespace

void PrefetchForWrite(const void* address) noexcept {
#if defined(__x86_64__)
  if (hasPrefetchForWrite) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
    return;
  }
#endif
  __builtin_prefetch(address, 0);
}

}  // namespace KELMASDK::platform
