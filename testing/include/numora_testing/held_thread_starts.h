// Holds worker starts back: while one lives, the framework's thread start only keeps each
// worker, so a test can act between a worker's creation and its run, and a benchmark can time
// what a caller does up to the start alone. Kept workers run later, on the thread that calls
// RunAll(), in the order they were started.
//
// The framework's limit on worker threads is lifted while one lives: a kept worker holds its
// place until it runs, and the limit would otherwise run the workers past it on their callers.
//
// Needs the framework's testing build (host_framework_testing). One at a time in a process,
// and workers are started from one thread at a time while it lives (the test's or the
// benchmark's own): keeping a start takes no lock, and allocates nothing within `capacity`.
#pragma once

#include <cstddef>

namespace numora_testing {

class HeldThreadStarts {
 public:
  explicit HeldThreadStarts(std::size_t capacity = 64);
  HeldThreadStarts(const HeldThreadStarts&) = delete;
  HeldThreadStarts& operator=(const HeldThreadStarts&) = delete;
  // Runs whatever is still held, then restores the system's thread start and the limit.
  ~HeldThreadStarts();

  std::size_t Held() const;
  // How many starts can be kept without allocating.
  std::size_t Capacity() const;
  // Runs every held worker, in start order, and then those they started in turn.
  void RunAll();
};

}  // namespace numora_testing
