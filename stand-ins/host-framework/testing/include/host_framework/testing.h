// Seams that let tests and benchmarks answer for the system: how worker threads start, the
// timing of the retries after a refused start, and whether the machine is 64-bit. Only the
// testing build of the framework (target host_framework_testing) has them; the framework that
// hosts link and the package installs does not.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "numora/host/api_export.h"

namespace host_framework {

// Starts `entry(arg)` on a new thread; false when the system refuses one.
using NativeThreadStart = bool (*)(void (*entry)(void*), void* arg);
// Replaces how threads are started (null restores the system's). Whoever replaces it must
// call every accepted entry exactly once. Ends any shortage window (host_framework/workers.h).
HOST_FRAMEWORK_API void SetNativeThreadStartForTesting(NativeThreadStart start);

// The clock that times the shortage window and the wait before each retry (null restores the
// system's). Ends any shortage window.
using SteadyClockNow = std::chrono::steady_clock::time_point (*)();
using RetryWait = void (*)(std::chrono::milliseconds);
HOST_FRAMEWORK_API void SetRetryTimingForTesting(SteadyClockNow now, RetryWait wait);

// What became of the workers since the process started, all threads together (exact once no
// Run() is under way). Every worker Run() takes ran either on a thread of its own or on its
// caller; a failure is work that was dropped, reported by the framework's own catch around
// Action() or through BaseThread::ReportFailure.
struct WorkerCounts {
  std::uint64_t started = 0;               // Run() calls
  std::uint64_t onOwnThread = 0;           // workers that got a thread of their own
  std::uint64_t onCallerAtLimit = 0;       // ran on their caller: the thread limit was reached
  std::uint64_t onCallerRefused = 0;       // ran on their caller: the system refused a thread
  std::uint64_t failedOutOfMemory = 0;     // work dropped for want of memory
  std::uint64_t failedOtherException = 0;  // work dropped for any other exception
};
HOST_FRAMEWORK_API WorkerCounts GetWorkerCountsForTesting();
// Sets every count back to 0 and lets the next failure of each cause write its line again, so
// that tests sharing a process each see their own. Only while no worker runs.
HOST_FRAMEWORK_API void ResetWorkerCountsForTesting();

// Overrides what CSystemInfo::is64 answers; nullopt restores the machine's own answer.
HOST_FRAMEWORK_API void SetIs64ForTesting(std::optional<bool> is64);

}  // namespace host_framework
