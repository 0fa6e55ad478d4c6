// What a test's receivers were handed, in the order they got it, from whichever threads they
// run on; a test waits for a number of deliveries instead of sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace numora_testing {

template <class Delivery>
class Inbox {
 public:
  void Add(Delivery delivery) {
    std::lock_guard lock(mutex_);
    deliveries_.push_back(std::move(delivery));
    changed_.notify_all();
  }

  // True once at least `count` deliveries have arrived; false when `timeout` passes first.
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return deliveries_.size() >= count; });
  }

  std::vector<Delivery> Deliveries() const {
    std::lock_guard lock(mutex_);
    return deliveries_;
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    deliveries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
};

}  // namespace numora_testing
