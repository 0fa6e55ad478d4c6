// What the framework asks of the system where a test may answer instead: how a worker's thread
// starts, the clock and the wait of the retries after a refused start, and whether the machine
// is 64-bit. The library hosts get asks the system (seams_system.cpp); the testing library lets
// tests and benchmarks replace each answer (seams_testing.cpp, host_framework/testing.h).
#pragma once

#include <chrono>
#include <optional>

namespace host_framework {

namespace seams {

// Starts `entry(arg)` on a new worker thread; false when refused.
bool StartThread(void (*entry)(void*), void* arg);
std::chrono::steady_clock::time_point Now();
void WaitBeforeRetry(std::chrono::milliseconds delay);
// A test's answer to CSystemInfo::is64, if one is set.
std::optional<bool> ForcedIs64();

}  // namespace seams

// Ends a thread-shortage window, if one is open (base_thread.cpp), so that a test which
// replaces the start or the timing begins without one.
void EndThreadShortage();

}  // namespace host_framework
