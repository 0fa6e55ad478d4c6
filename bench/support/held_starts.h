// Replaces the framework's thread start with one that only keeps the worker, so that what a
// caller's thread does up to the start can be timed alone. The kept workers run later, on
// the calling thread, outside the timing. For one benchmark thread at a time.
#pragma once

#include <cstddef>

namespace bench {

class HeldStarts {
 public:
  // Room for `capacity` workers, reserved now so that keeping one never allocates.
  explicit HeldStarts(std::size_t capacity);
  HeldStarts(const HeldStarts&) = delete;
  HeldStarts& operator=(const HeldStarts&) = delete;
  // Runs whatever is still kept, then restores the system's thread start.
  ~HeldStarts();

  std::size_t Held() const;
  std::size_t Capacity() const;
  // Runs every kept worker on the calling thread, in the order they were started.
  void RunAll();
};

}  // namespace bench
