// The host threads of a burst: each fires its share of the calls. A thread that cannot be
// started stops the burst cleanly: the threads already running are told to stop and are
// joined, and the caller gets the reason instead of std::terminate.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace numora_sim {

// Starts a thread running `body`; throws std::system_error when it cannot, as std::thread
// does. Tests pass one that refuses a given start.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
std::thread StartThread(std::function<void()> body);

// Calls `fire(thread, i)` for i from 0 to the thread's share, on `threads` threads that
// share `calls` between them, and counts each call in `fired`. Returns once every thread
// that started has been joined: nullopt when all ran, else why one could not start (and
// then the others stopped early).
std::optional<std::string> FireFromThreads(int threads, std::size_t calls,
                                           const std::function<void(int, std::size_t)>& fire,
                                           std::atomic<std::size_t>& fired,
                                           const ThreadStarter& start = StartThread);

}  // namespace numora_sim
