// Lets a fixed number of threads start together. A plain mutex and condition variable:
// std::barrier in the mingw C++ runtime can miss a wake-up and leave a thread waiting forever.
#pragma once

#include <condition_variable>
#include <mutex>

namespace numora_testing {

class StartGate {
 public:
  explicit StartGate(int parties) : waiting_(parties) {}
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  // Blocks until every party has arrived.
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [&] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

}  // namespace numora_testing
