// Holds worker starts back until the test releases them, so a test can act between a
// worker's creation and its run.
#pragma once

#include <cstddef>

class HeldThreadStarts {
 public:
  HeldThreadStarts();
  HeldThreadStarts(const HeldThreadStarts&) = delete;
  HeldThreadStarts& operator=(const HeldThreadStarts&) = delete;
  // Releases whatever is still held, then restores the system's thread start.
  ~HeldThreadStarts();

  std::size_t Held() const;
  // Runs every held worker on the calling thread, in the order they were started.
  void RunAll();
};
