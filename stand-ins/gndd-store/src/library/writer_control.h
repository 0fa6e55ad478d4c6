// Process-wide settings and counters shared by every store's group commit; the testing build
// sets and reads them (gndd_store/tuning.h). Every call passes through Queued, every group
// through Committed and WaitWhileHeld: all stay off the mutex unless a test is holding the
// leaders or waiting for queued calls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace gndd_store {

class WriterControl {
 public:
  // Rows per transaction at most, unless set otherwise.
  static constexpr std::size_t kDefaultMaxRowsPerCommit = 4096;

  static WriterControl& Instance();

  std::size_t MaxRowsPerCommit() const { return maxRowsPerCommit_.load(std::memory_order_relaxed); }
  void SetMaxRowsPerCommit(std::size_t rows);

  void Committed(std::size_t rows);
  // Time one group's commit took.
  void CommitTook(std::int64_t nanos) {
    commitNanos_.fetch_add(static_cast<std::uint64_t>(nanos), std::memory_order_relaxed);
  }
  std::uint64_t CommitNanos() const { return commitNanos_.load(); }
  // Transactions and rows so far (exact once no call is under way).
  std::pair<std::uint64_t, std::uint64_t> Totals() const;

  // A group committed by a thread other than its first caller's.
  void LedForAnother() { ledForAnother_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t GroupsLedForAnother() const { return ledForAnother_.load(); }

  void Queued(std::ptrdiff_t change);
  bool WaitForQueued(std::size_t count, std::chrono::milliseconds timeout);

  void SetHeld(bool held);
  // Returns at once unless a test holds the writers.
  void WaitWhileHeld();

  // How long a store's statement waits for another connection's lock (SQLite's busy
  // handler), for the stores opened from now on.
  int BusyTimeoutMs() const { return busyTimeoutMs_.load(std::memory_order_relaxed); }
  void SetBusyTimeoutMs(int ms) { busyTimeoutMs_.store(ms, std::memory_order_relaxed); }

  // A test's failures of the look at a database's path after a commit: the next `count`
  // looks report that the system could not make them.
  void FailPathChecks(int count) { pathCheckFailures_.store(count); }
  bool TakePathCheckFailure() noexcept {
    int left = pathCheckFailures_.load(std::memory_order_relaxed);
    while (left > 0 && !pathCheckFailures_.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
  }

  // A test's hook between a batch file's rename and its commit; null unless a test set one.
  using BatchFileWritten = void (*)(const char* fileName);
  void SetBatchFileWritten(BatchFileWritten hook) { batchFileWritten_.store(hook); }
  void BatchFileWrittenHook(const std::string& fileName) const {
    if (const BatchFileWritten hook = batchFileWritten_.load()) hook(fileName.c_str());
  }

  // A test's look at each commit that must reach the disk before its call returns: the
  // connection's synchronous setting just before it; null unless a test set one.
  using DurableCommit = void (*)(int synchronous);
  void SetDurableCommit(DurableCommit hook) { durableCommit_.store(hook); }
  DurableCommit DurableCommitHook() const { return durableCommit_.load(); }

 private:
  WriterControl() = default;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::size_t> maxRowsPerCommit_;
  std::atomic<std::uint64_t> transactions_{0};
  std::atomic<std::uint64_t> rows_{0};
  std::atomic<std::uint64_t> ledForAnother_{0};
  std::atomic<std::uint64_t> commitNanos_{0};
  std::atomic<std::ptrdiff_t> queued_{0};
  std::atomic<int> queueWatchers_{0};  // tests in WaitForQueued
  std::atomic<bool> held_{false};
  std::atomic<BatchFileWritten> batchFileWritten_{nullptr};
  std::atomic<DurableCommit> durableCommit_{nullptr};
  std::atomic<int> busyTimeoutMs_{10'000};
  std::atomic<int> pathCheckFailures_{0};
};

}  // namespace gndd_store
