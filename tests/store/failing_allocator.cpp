/*
 * Routes the operator new forms defined here through one function that asks the shared g_fault
 * whether to fail before it calls malloc, which is why the matching deletes must use free.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace failing_allocator {

Fault g_fault;

namespace {

void* Allocate(std::size_t size) {
  if (g_fault.Fails(Source::kOperatorNew)) return nullptr;
  // malloc(0) may return null, which the throwing operator new would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace
}  // namespace failing_allocator

// The replaceable allocation functions: every operator new of the program goes through the
// failing allocator.
void* operator new(std::size_t size) {
  if (void* p = failing_allocator::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::Allocate(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
