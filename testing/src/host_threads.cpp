/*
 * Fires a number of calls from several threads that are released together. The constructor starts
 * the threads, which block in Run until Go sets go_ and wakes them; then they fire their shares
 * and count themselves out of unfinished_. Join calls Go itself, so threads that were never
 * released still end, and the destructor relies on that.
 */
#include "numora_testing/host_threads.h"

#include <new>
#include <system_error>

namespace numora_testing {

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

HostThreads::HostThreads(int threads, std::size_t calls, FireCall fire,
                         std::atomic<std::size_t>* fired, const ThreadStarter& start)
    : fire_(std::move(fire)), fired_(fired) {
  const auto count = static_cast<std::size_t>(threads > 0 ? threads : 1);
  try {
    // Reserved up front so that push_back cannot reallocate, and throw, while it holds a thread
    // already running.
    threads_.reserve(count);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory for the host threads";
    return;
  }
  for (std::size_t t = 0; t < count && !error_; ++t) {
    // The remainder goes to the first threads: 10 calls over 4 threads give 3, 3, 2 and 2.
    const std::size_t share = calls / count + (t < calls % count ? 1 : 0);
    const auto why = [&](const std::string& reason) {
      return "cannot start host thread " + std::to_string(t + 1) + " of " + std::to_string(count) +
             ": " + reason;
    };
    // Counted before the start, or a quick thread could bring the count to zero or below too
    // early.
    unfinished_.fetch_add(1);
    try {
      threads_.push_back(start([this, t, share] { Run(static_cast<int>(t), share); }));
    } catch (const std::system_error& e) {
      error_ = why(e.code().message());
    } catch (const std::bad_alloc&) {
      error_ = why("out of memory");
    }
    if (error_) {
      unfinished_.fetch_sub(1);
      // Threads already started are still waiting for Go; once released they see this and fire
      // nothing.
      stop_ = true;
    }
  }
}

HostThreads::~HostThreads() { Join(); }

void HostThreads::Go() {
  {
    // Setting the flag under the lock keeps a thread between its check and its sleep from missing
    // the wake-up.
    std::lock_guard lock(mutex_);
    go_ = true;
  }
  wake_.notify_all();
}

bool HostThreads::Finished() const { return unfinished_.load() == 0; }

std::optional<std::string> HostThreads::Join() {
  Go();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  return error_;
}

void HostThreads::Run(int thread, std::size_t share) {
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return go_; });
  }
  for (std::size_t i = 0; i < share && !stop_.load(std::memory_order_relaxed); ++i) {
    fire_(thread, i);
    if (fired_ != nullptr) fired_->fetch_add(1, std::memory_order_relaxed);
  }
  unfinished_.fetch_sub(1);
}

std::optional<std::string> FireFromThreads(int threads, std::size_t calls, const FireCall& fire,
                                           std::atomic<std::size_t>& fired,
                                           const ThreadStarter& start) {
  HostThreads hosts(threads, calls, fire, &fired, start);
  return hosts.Join();
}

}  // namespace numora_testing
