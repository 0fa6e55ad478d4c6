#include "numora_testing/host_threads.h"

#include <new>
#include <system_error>
#include <vector>

namespace numora_sim {

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

std::optional<std::string> FireFromThreads(int threads, std::size_t calls,
                                           const std::function<void(int, std::size_t)>& fire,
                                           std::atomic<std::size_t>& fired,
                                           const ThreadStarter& start) {
  const auto count = static_cast<std::size_t>(threads > 0 ? threads : 1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> running;
  std::optional<std::string> error;
  try {
    running.reserve(count);
  } catch (const std::bad_alloc&) {
    return "out of memory for the host threads";
  }
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t share = calls / count + (t < calls % count ? 1 : 0);
    try {
      running.push_back(start([&fire, &fired, &stop, t, share] {
        for (std::size_t i = 0; i < share && !stop.load(std::memory_order_relaxed); ++i) {
          fire(static_cast<int>(t), i);
          fired.fetch_add(1, std::memory_order_relaxed);
        }
      }));
    } catch (const std::system_error& e) {
      error = "cannot start host thread " + std::to_string(t + 1) + " of " + std::to_string(count) +
              ": " + e.code().message();
    } catch (const std::bad_alloc&) {
      error = "cannot start host thread " + std::to_string(t + 1) + " of " + std::to_string(count) +
              ": out of memory";
    }
    if (error) {
      stop = true;
      break;
    }
  }
  for (std::thread& thread : running) thread.join();
  return error;
}

}  // namespace numora_sim
