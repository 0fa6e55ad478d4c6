// Waiting helpers for the framework tests: a gate a worker blocks on, a countdown a test waits
// for. Every wait has a generous timeout so that a broken framework fails a test instead of
// hanging the suite.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

inline constexpr std::chrono::seconds kWaitTimeout{30};

// Closed until Open(); Wait() returns whether it opened in time.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  bool Wait(std::chrono::milliseconds timeout = kWaitTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Counts arrivals; WaitFor(n) returns once n have arrived (false on timeout).
class Arrivals {
 public:
  void Arrive() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }

  bool WaitFor(int expected, std::chrono::milliseconds timeout = kWaitTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= expected; });
  }

  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};
