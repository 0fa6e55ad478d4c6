// The framework's worker machinery as the host and tests see it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "numora/host/api_export.h"

namespace host_framework {

// Waits until every started worker has returned from Action() and been destroyed, and its
// thread has ended where the system can tell (Windows). False on timeout. For tests and the
// host's orderly shutdown; never inside a library's load or unload.
HOST_FRAMEWORK_API bool WaitForWorkers(std::chrono::milliseconds timeout);
HOST_FRAMEWORK_API std::size_t RunningWorkers();
// The most workers alive at once since the process started or the last reset.
HOST_FRAMEWORK_API std::size_t PeakRunningWorkers();
HOST_FRAMEWORK_API void ResetPeakRunningWorkers();

// The full name of the worker running on this thread; empty on other threads.
HOST_FRAMEWORK_API std::string CurrentWorkerName();

// How many workers may have a thread of their own at once. Past it, Run() runs a new worker on
// its caller, as when the system refuses a thread: nothing is queued or lost, and the first
// worker of each such episode logs one line; an episode ends once no more than half the limit
// have threads. On Windows the threads whose worker has finished but which have not ended yet
// count as well, up to twice the limit. The default bounds the address space that worker
// threads take in a 32-bit process (see the framework's README); a host may set its own, at
// any time (0 is taken as 1).
inline constexpr std::size_t kDefaultWorkerThreadLimit = 128;
HOST_FRAMEWORK_API void SetWorkerThreadLimit(std::size_t limit);
HOST_FRAMEWORK_API std::size_t WorkerThreadLimit();

// When the system refuses a worker's thread, Run() retries a few times after short waits
// (about 21 ms in all) and then runs the worker on the calling thread. That refusal opens a
// shortage window: until it ends, a refused start is not retried, so the caller pays no
// waits while threads are short; the first worker that falls back in a window logs one line.
HOST_FRAMEWORK_API std::chrono::milliseconds ThreadShortageWindow();

// The stack each worker thread gets.
HOST_FRAMEWORK_API std::size_t WorkerStackSize();

}  // namespace host_framework
