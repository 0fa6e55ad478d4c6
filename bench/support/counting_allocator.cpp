/*
 * Replaces the program's operator new and delete with versions built on malloc and free, which
 * count a thread's allocations while a CountAllocations has counting switched on. The switch, the
 * watched size and the counts are thread_local, so they need no lock.
 */
#include "support/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_watchedSize = 0;
thread_local bench::AllocationCount t_count;

void* Allocate(std::size_t size) {
  if (t_counting) {
    ++t_count.allocations;
    if (size == t_watchedSize) ++t_count.ofSize;
  }
  // malloc(0) may return null with memory to spare, while operator new must not, so a size of 0
  // asks for 1 byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

namespace bench {

CountAllocations::CountAllocations(std::size_t watchedSize) {
  t_count = {};
  t_watchedSize = watchedSize;
  t_counting = true;
}

CountAllocations::~CountAllocations() { t_counting = false; }

AllocationCount CountAllocations::Stop() {
  t_counting = false;
  return t_count;
}

}  // namespace bench

// Replacements for the whole program, the host framework's library included.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
