// Process-wide settings and counters shared by every store's writer (see gndd_store/tuning.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace gndd_store {

class WriterControl {
 public:
  static WriterControl& Instance();

  std::size_t MaxRowsPerCommit() const;
  void SetMaxRowsPerCommit(std::size_t rows);

  void Committed(std::size_t rows);
  // Transactions and rows, read together.
  std::pair<std::uint64_t, std::uint64_t> Totals() const;

  void Queued(std::ptrdiff_t change);
  bool WaitForQueued(std::size_t count, std::chrono::milliseconds timeout);

  void SetHeld(bool held);
  // Returns at once unless a test holds the writers.
  void WaitWhileHeld();

 private:
  WriterControl() = default;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t maxRowsPerCommit_;
  std::uint64_t transactions_ = 0;
  std::uint64_t rows_ = 0;
  std::size_t queued_ = 0;
  bool held_ = false;
};

}  // namespace gndd_store
