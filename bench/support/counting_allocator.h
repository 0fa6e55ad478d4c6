// Counts the heap allocations a thread makes while counting is on. The counting operator new
// is defined in counting_allocator.cpp, which a benchmark program compiles in itself: a
// replacement operator new must belong to the program.
#pragma once

#include <cstddef>

namespace bench {

struct AllocationCount {
  std::size_t allocations = 0;
  std::size_t ofSize = 0;  // allocations of exactly the watched size
};

// Counts this thread's allocations from construction to Stop(), noting separately those of
// exactly `watchedSize` bytes.
class CountAllocations {
 public:
  explicit CountAllocations(std::size_t watchedSize);
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  ~CountAllocations();

  AllocationCount Stop();
};

}  // namespace bench
