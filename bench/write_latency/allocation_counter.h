// Counts global operator new calls made by a thread while it has counting switched on.
#pragma once

#include <cstdint>

namespace kelma_bench {

// Switches counting on for the calling thread for the life of the object.
class CountAllocations {
 public:
  CountAllocations() noexcept;
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
};

// operator new calls counted so far, by every thread.
uint64_t CountedAllocations() noexcept;

}  // namespace kelma_bench
