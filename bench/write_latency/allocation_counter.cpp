// Replaces the global operator new family for the whole bench program. Only threads inside a
// CountAllocations scope are counted, so the bench's own bookkeeping stays out.
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace kelma_bench {
namespace {

std::atomic<uint64_t> counted{0};
constinit thread_local bool counting = false;

void* Allocate(std::size_t size) noexcept {
  if (counting) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  if (counting) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
#if defined(_WIN32)
  // The Windows C library has no aligned_alloc; its own kind needs its own free.
  return _aligned_malloc(rounded == 0 ? align : rounded, align);
#else
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
#endif
}

void FreeAligned(void* p) noexcept {
#if defined(_WIN32)
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

CountAllocations::CountAllocations() noexcept { counting = true; }
CountAllocations::~CountAllocations() { counting = false; }

uint64_t CountedAllocations() noexcept { return counted.load(); }

}  // namespace kelma_bench

void* operator new(std::size_t size) {
  if (void* p = kelma_bench::Allocate(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kelma_bench::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return kelma_bench::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = kelma_bench::AllocateAligned(size, alignment)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return kelma_bench::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return kelma_bench::AllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { kelma_bench::FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kelma_bench::FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  kelma_bench::FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  kelma_bench::FreeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  kelma_bench::FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  kelma_bench::FreeAligned(p);
}
