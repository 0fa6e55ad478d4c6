// The framework's count of live workers: all of them, for hosts and tests that wait for them,
// and those with a thread of their own, which the thread limit bounds (host_framework/workers.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace host_framework::detail {

class WorkerCensus {
 public:
  // How a worker that Run() counts in is to run.
  enum class Admission {
    kOwnThread,      // it holds one of the limit's places: start its thread
    kAtLimit,        // on its caller: the limit is reached
    kAtLimitOpened,  // the same, and the first of an episode at the limit
  };

  // Counts a worker in; it gets a place while fewer than `limit` workers hold one and the
  // system has `roomForThread`. An episode at the limit lasts until no more than half the
  // limit hold a place.
  Admission Started(std::size_t limit, bool roomForThread);
  // A worker that got a place but whose thread the system refused gives the place back.
  void ThreadRefused();
  // Counts a worker out, with the place it held if any. `finished`, when given, is set under
  // the lock, after which its waiter may destroy it.
  void Finished(bool heldPlace, std::atomic<bool>* finished);

  bool WaitForAll(std::chrono::milliseconds timeout);
  bool WaitFor(const std::atomic<bool>& finished, std::chrono::milliseconds timeout);
  std::size_t Running();
  std::size_t Peak();
  void ResetPeak();

 private:
  void LeavePlace();  // under the lock

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;      // every live worker, on its own thread or on its caller
  std::size_t withThreads_ = 0;  // those holding a place
  std::size_t peak_ = 0;
  bool atLimit_ = false;
  std::size_t episodeEndsAt_ = 0;
};

// The one census, which outlives every worker.
WorkerCensus& Census();

}  // namespace host_framework::detail
