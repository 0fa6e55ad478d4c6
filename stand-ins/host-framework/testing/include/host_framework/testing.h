// Seams that let tests and benchmarks answer for the system: how worker threads start, the
// timing of the retries after a refused start, and whether the machine is 64-bit. Only the
// testing build of the framework (target host_framework_testing) has them; the framework that
// hosts link and the package installs does not.
#pragma once

#include <chrono>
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

// Overrides what CSystemInfo::is64 answers; nullopt restores the machine's own answer.
HOST_FRAMEWORK_API void SetIs64ForTesting(std::optional<bool> is64);

}  // namespace host_framework
