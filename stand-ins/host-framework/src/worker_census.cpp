/*
 * Counts live workers and decides which may have a thread of their own. Started counts a worker
 * in, ThreadRefused gives back a place that got no thread, and Finished counts the worker out and
 * wakes the waits. One mutex guards the counts.
 */
#include "worker_census.h"

#include <algorithm>

#include "host_framework/workers.h"

namespace host_framework {
namespace {
std::atomic<std::size_t> g_threadLimit{kDefaultWorkerThreadLimit};
}  // namespace

void SetWorkerThreadLimit(std::size_t limit) {
  // A limit of 0 becomes 1.
  g_threadLimit.store(std::max<std::size_t>(limit, 1));
}

std::size_t WorkerThreadLimit() { return g_threadLimit.load(std::memory_order_relaxed); }

namespace detail {

WorkerCensus::Admission WorkerCensus::Started(std::size_t limit, bool roomForThread) {
  std::lock_guard lock(mutex_);
  ++running_;
  peak_ = std::max(peak_, running_);
  if (withThreads_ < limit && roomForThread) {
    ++withThreads_;
    return Admission::kOwnThread;
  }
  if (atLimit_) return Admission::kAtLimit;
  atLimit_ = true;
  // With a limit of 8 the episode ends once 4 hold places. Until then, further workers turned away
  // get kAtLimit, not kAtLimitOpened.
  episodeEndsAt_ = limit / 2;
  return Admission::kAtLimitOpened;
}

// The worker stays in `running_`, so it still needs Finished, with `heldPlace` false or its place
// would be given back twice.
void WorkerCensus::ThreadRefused() {
  std::lock_guard lock(mutex_);
  LeavePlace();
}

void WorkerCensus::Finished(bool heldPlace, std::atomic<bool>* finished) {
  std::lock_guard lock(mutex_);
  // Set under the lock, or a waiter that had just seen false could miss the notification.
  if (finished != nullptr) finished->store(true);
  --running_;
  if (heldPlace) LeavePlace();
  changed_.notify_all();
}

void WorkerCensus::LeavePlace() {
  --withThreads_;
  if (atLimit_ && withThreads_ <= episodeEndsAt_) atLimit_ = false;
}

bool WorkerCensus::WaitForAll(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // False when the timeout passes with workers still running.
  return changed_.wait_for(lock, timeout, [&] { return running_ == 0; });
}

bool WorkerCensus::WaitFor(const std::atomic<bool>& finished, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return finished.load(); });
}

std::size_t WorkerCensus::Running() {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t WorkerCensus::Peak() {
  std::lock_guard lock(mutex_);
  return peak_;
}

void WorkerCensus::ResetPeak() {
  std::lock_guard lock(mutex_);
  // Not 0, since the workers still running belong to the new peak.
  peak_ = running_;
}

WorkerCensus& Census() {
  static auto* census = new WorkerCensus();  // outlives every worker
  return *census;
}

}  // namespace detail
}  // namespace host_framework
