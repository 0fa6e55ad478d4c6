#include "writer_control.h"

#include <new>

namespace gndd_store {

WriterControl& WriterControl::Instance() {
  // Built in place, without allocating (the first call may be out of memory, on a path that
  // must not throw), and never destroyed: calls may still use it during static destruction.
  alignas(WriterControl) static unsigned char storage[sizeof(WriterControl)];
  static WriterControl* const control = [] {
    auto* created = new (storage) WriterControl();
    created->maxRowsPerCommit_.store(kDefaultMaxRowsPerCommit);
    return created;
  }();
  return *control;
}

void WriterControl::SetMaxRowsPerCommit(std::size_t rows) {
  maxRowsPerCommit_.store(rows == 0 ? 1 : rows, std::memory_order_relaxed);
}

void WriterControl::Committed(std::size_t rows) {
  transactions_.fetch_add(1, std::memory_order_relaxed);
  rows_.fetch_add(rows, std::memory_order_relaxed);
}

std::pair<std::uint64_t, std::uint64_t> WriterControl::Totals() const {
  return {transactions_.load(), rows_.load()};
}

void WriterControl::Queued(std::ptrdiff_t change) {
  queued_.fetch_add(change);
  // Sequentially consistent with the watcher's increment and its read of queued_: either
  // the watcher sees the new count or this sees the watcher and wakes it under the lock.
  if (queueWatchers_.load() == 0) return;
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool WriterControl::WaitForQueued(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  queueWatchers_.fetch_add(1);
  const bool reached = changed_.wait_for(
      lock, timeout, [&] { return queued_.load() >= static_cast<std::ptrdiff_t>(count); });
  queueWatchers_.fetch_sub(1);
  return reached;
}

void WriterControl::SetHeld(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_.store(held);
  }
  changed_.notify_all();
}

void WriterControl::WaitWhileHeld() {
  if (!held_.load()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !held_.load(); });
}

}  // namespace gndd_store
