// Replaces the global operator new family for the whole program that links it.
#include "heap_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace test_support {
namespace {

std::atomic<long> liveBlocks{0};
std::atomic<long> liveBytes{0};
std::atomic<uint64_t> counted{0};
constinit thread_local bool counting = false;

std::size_t UsableSize(void* block, std::size_t alignment) noexcept {
#if defined(_WIN32)
  // mingw-w64 declares no size query for _aligned_malloc's blocks: they count as blocks only.
  return alignment == 0 ? _msize(block) : 0;
#else
  (void)alignment;
  return malloc_usable_size(block);
#endif
}

void Took(void* block, std::size_t alignment) noexcept {
  if (counting) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  liveBytes.fetch_add(static_cast<long>(UsableSize(block, alignment)), std::memory_order_relaxed);
}

void Gave(void* block, std::size_t alignment) noexcept {
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  liveBytes.fetch_sub(static_cast<long>(UsableSize(block, alignment)), std::memory_order_relaxed);
}

}  // namespace

void* Allocate(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) {
    Took(block, 0);
  }
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  std::size_t rounded = (size + align - 1) / align * align;
  rounded = rounded == 0 ? align : rounded;
#if defined(_WIN32)
  // The Windows C library has no aligned_alloc; its own kind needs its own free.
  void* block = _aligned_malloc(rounded, align);
#else
  void* block = std::aligned_alloc(align, rounded);
#endif
  if (block != nullptr) {
    Took(block, align);
  }
  return block;
}

void Free(void* block) noexcept {
  if (block != nullptr) {
    Gave(block, 0);
    std::free(block);
  }
}

void FreeAligned(void* block, std::align_val_t alignment) noexcept {
  if (block != nullptr) {
    Gave(block, static_cast<std::size_t>(alignment));
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
  }
}

HeapUse LiveHeap() noexcept { return {liveBlocks.load(), liveBytes.load()}; }

CountAllocations::CountAllocations() noexcept { counting = true; }
CountAllocations::~CountAllocations() { counting = false; }

uint64_t CountedAllocations() noexcept { return counted.load(); }

}  // namespace test_support

using test_support::Allocate;
using test_support::AllocateAligned;
using test_support::Free;
using test_support::FreeAligned;

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = AllocateAligned(size, alignment)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete[](void* p, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { FreeAligned(p, a); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  FreeAligned(p, a);
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  FreeAligned(p, a);
}
