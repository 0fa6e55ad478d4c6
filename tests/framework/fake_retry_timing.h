// A clock and a retry wait for the framework's timing seam: nothing sleeps, each wait moves the
// clock on by its length, and the test counts the waits and moves the clock itself.
#pragma once

#include <atomic>
#include <chrono>

#include "host_framework/testing.h"

inline std::atomic<std::chrono::steady_clock::rep> g_fakeNow{0};
inline std::atomic<int> g_retryWaits{0};
inline std::atomic<std::chrono::milliseconds::rep> g_waitedMs{0};

inline std::chrono::steady_clock::time_point FakeNow() {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(g_fakeNow.load()));
}

inline void FakeRetryWait(std::chrono::milliseconds delay) {
  ++g_retryWaits;
  g_waitedMs += delay.count();
  g_fakeNow += std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay).count();
}

// Installs the fake timing for one test; restores the system's.
class ScopedFakeRetryTiming {
 public:
  ScopedFakeRetryTiming() {
    g_fakeNow = std::chrono::steady_clock::duration(std::chrono::hours(1)).count();
    g_retryWaits = 0;
    g_waitedMs = 0;
    host_framework::SetRetryTimingForTesting(&FakeNow, &FakeRetryWait);
  }
  ScopedFakeRetryTiming(const ScopedFakeRetryTiming&) = delete;
  ScopedFakeRetryTiming& operator=(const ScopedFakeRetryTiming&) = delete;
  ~ScopedFakeRetryTiming() { host_framework::SetRetryTimingForTesting(nullptr, nullptr); }

  static void Advance(std::chrono::milliseconds by) {
    g_fakeNow += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
  }
  // How often, and how long in all, callers of Run() waited before a retry.
  static int Waits() { return g_retryWaits.load(); }
  static std::chrono::milliseconds::rep WaitedMs() { return g_waitedMs.load(); }
};
