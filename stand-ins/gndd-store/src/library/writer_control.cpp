#include "writer_control.h"

#include "gndd_store/tuning.h"

namespace gndd_store {

WriterControl& WriterControl::Instance() {
  static auto* control = [] {
    auto* created = new WriterControl();  // writers may still use it during static destruction
    created->maxRowsPerCommit_ = kDefaultMaxRowsPerCommit;
    return created;
  }();
  return *control;
}

std::size_t WriterControl::MaxRowsPerCommit() const {
  std::lock_guard lock(mutex_);
  return maxRowsPerCommit_;
}

void WriterControl::SetMaxRowsPerCommit(std::size_t rows) {
  std::lock_guard lock(mutex_);
  maxRowsPerCommit_ = rows == 0 ? 1 : rows;
}

void WriterControl::Committed(std::size_t rows) {
  std::lock_guard lock(mutex_);
  ++transactions_;
  rows_ += rows;
}

std::pair<std::uint64_t, std::uint64_t> WriterControl::Totals() const {
  std::lock_guard lock(mutex_);
  return {transactions_, rows_};
}

void WriterControl::Queued(std::ptrdiff_t change) {
  std::lock_guard lock(mutex_);
  queued_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(queued_) + change);
  changed_.notify_all();
}

bool WriterControl::WaitForQueued(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return queued_ >= count; });
}

void WriterControl::SetHeld(bool held) {
  std::lock_guard lock(mutex_);
  held_ = held;
  changed_.notify_all();
}

void WriterControl::WaitWhileHeld() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !held_; });
}

void SetMaxRowsPerCommit(std::size_t rows) { WriterControl::Instance().SetMaxRowsPerCommit(rows); }

WriterStats GetWriterStats() {
  const auto [transactions, rows] = WriterControl::Instance().Totals();
  return {transactions, rows};
}

void HoldWritersForTesting(bool hold) { WriterControl::Instance().SetHeld(hold); }

bool WaitForQueuedCallsForTesting(std::size_t count, std::chrono::milliseconds timeout) {
  return WriterControl::Instance().WaitForQueued(count, timeout);
}

}  // namespace gndd_store
