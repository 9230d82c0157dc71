// Counts the program's heap through its own global operator new and delete: the blocks and bytes
// live now, and the allocations that threads make inside a counting scope. Link the
// kelma_heap_counter library into a program of its own: it replaces operator new for all of it.
#pragma once

#include <cstdint>

namespace test_support {

// Blocks and bytes (as the C library's usable size) allocated by operator new and not yet freed.
struct HeapUse {
  long blocks = 0;
  long bytes = 0;
};
HeapUse LiveHeap() noexcept;

// Counts the operator new calls of the calling thread for the life of the object.
class CountAllocations {
 public:
  CountAllocations() noexcept;
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
};

// operator new calls counted so far, by every thread inside a CountAllocations scope.
uint64_t CountedAllocations() noexcept;

}  // namespace test_support
