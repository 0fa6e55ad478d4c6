// A thread start for the framework's seam that refuses a chosen number of times, or always.
// What it accepts runs on a std::thread that is joined when the test is over.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "host_framework/testing.h"

inline constexpr int kRefuseAlways = -1;

// State of the refusing start; a plain function is all the seam takes.
inline std::atomic<int> g_refusalsLeft{0};
inline std::atomic<int> g_startAttempts{0};
inline std::mutex g_acceptedMutex;
inline std::vector<std::thread> g_acceptedThreads;

inline bool RefusingStart(void (*entry)(void*), void* arg) {
  ++g_startAttempts;
  if (g_refusalsLeft.load() == kRefuseAlways) return false;
  if (g_refusalsLeft.load() > 0) {
    --g_refusalsLeft;
    return false;
  }
  std::lock_guard lock(g_acceptedMutex);
  g_acceptedThreads.emplace_back(entry, arg);
  return true;
}

// Installs the refusing start for one test; restores the system's and joins what it started.
class ScopedRefusingStart {
 public:
  explicit ScopedRefusingStart(int refusals) {
    g_refusalsLeft = refusals;
    g_startAttempts = 0;
    host_framework::SetNativeThreadStartForTesting(&RefusingStart);
  }
  ScopedRefusingStart(const ScopedRefusingStart&) = delete;
  ScopedRefusingStart& operator=(const ScopedRefusingStart&) = delete;
  ~ScopedRefusingStart() {
    host_framework::SetNativeThreadStartForTesting(nullptr);
    std::lock_guard lock(g_acceptedMutex);
    for (auto& thread : g_acceptedThreads) thread.join();
    g_acceptedThreads.clear();
  }

  static int Attempts() { return g_startAttempts.load(); }
};
