// The host threads of a burst: several threads share a number of calls and make them at once.
// A thread that cannot be started stops the burst cleanly: the threads already running stop
// before their next call and are joined, and the caller gets the reason instead of
// std::terminate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace numora_testing {

// Starts a thread running `body`; throws std::system_error when it cannot, as std::thread
// does. Tests pass one that refuses a given start.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
std::thread StartThread(std::function<void()> body);

// `fire(thread, i)` makes call `i` of host thread `thread`.
using FireCall = std::function<void(int thread, std::size_t i)>;

class HostThreads {
 public:
  // Starts `threads` host threads (at least one) that share `calls`: the first ones take one
  // call more when they do not divide evenly, so that exactly `calls` are made. Each waits
  // for Go() before its first call, and counts each call it has made in `fired` when given.
  // If a thread cannot be started, no further one is, and those that are stop before their
  // first call.
  HostThreads(int threads, std::size_t calls, FireCall fire,
              std::atomic<std::size_t>* fired = nullptr, const ThreadStarter& start = StartThread);
  HostThreads(const HostThreads&) = delete;
  HostThreads& operator=(const HostThreads&) = delete;
  // Joins them.
  ~HostThreads();

  // Lets the threads begin.
  void Go();
  // True once every thread that started has made its share (or stopped).
  bool Finished() const;
  // Lets the threads begin if Go() was not called, and joins every one that started; nullopt
  // when all ran, else why one could not start.
  std::optional<std::string> Join();

 private:
  void Run(int thread, std::size_t share);

  const FireCall fire_;
  std::atomic<std::size_t>* const fired_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool go_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> unfinished_{0};
  std::vector<std::thread> threads_;
  std::optional<std::string> error_;
};

// Starts the host threads, lets them go and joins them: nullopt when all ran, else why one
// could not start (and then the others stopped early).
std::optional<std::string> FireFromThreads(int threads, std::size_t calls, const FireCall& fire,
                                           std::atomic<std::size_t>& fired,
                                           const ThreadStarter& start = StartThread);

}  // namespace numora_testing
