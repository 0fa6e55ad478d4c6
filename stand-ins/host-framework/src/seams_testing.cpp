// The seams of the testing framework: each answers from the system until a test replaces it.
#include <atomic>
#include <thread>

#include "host_framework/testing.h"
#include "host_framework/workers.h"
#include "native_thread.h"
#include "seams.h"
#include "work_failures.h"

namespace host_framework {
namespace {

// Null in any of these three means the system's own behaviour. They are atomic so that a test can
// swap one while other threads read it.
std::atomic<NativeThreadStart> g_start{nullptr};
std::atomic<SteadyClockNow> g_now{nullptr};
std::atomic<RetryWait> g_wait{nullptr};
// -1: ask the machine; 0 or 1: a test's answer.
std::atomic<int> g_is64{-1};

}  // namespace

namespace seams {

bool StartThread(void (*entry)(void*), void* arg) {
  // Loaded once into a local, so a null stored between the check and the call cannot be called.
  if (const NativeThreadStart start = g_start.load()) return start(entry, arg);
  return native::StartThread(entry, arg, WorkerStackSize());
}

std::chrono::steady_clock::time_point Now() {
  if (const SteadyClockNow now = g_now.load()) return now();
  return std::chrono::steady_clock::now();
}

void WaitBeforeRetry(std::chrono::milliseconds delay) {
  if (const RetryWait wait = g_wait.load()) return wait(delay);
  std::this_thread::sleep_for(delay);
}

std::optional<bool> ForcedIs64() {
  // Read once too, so the sign test and the result come from the same setting.
  const int forced = g_is64.load();
  if (forced < 0) return std::nullopt;
  return forced == 1;
}

}  // namespace seams

void SetNativeThreadStartForTesting(NativeThreadStart start) {
  // Stored before the window ends, so a start made after that already goes to the new function.
  g_start.store(start);
  EndThreadShortage();
}

void SetRetryTimingForTesting(SteadyClockNow now, RetryWait wait) {
  // Each pointer stands alone: a null `wait` beside a given `now` brings back the real sleep but
  // keeps the test's clock.
  g_now.store(now);
  g_wait.store(wait);
  EndThreadShortage();
}

WorkerCounts GetWorkerCountsForTesting() {
  // Six separate loads, not one snapshot, so the counts need not agree while workers still change
  // them.
  const detail::WorkerCounters& counters = detail::Counters();
  WorkerCounts counts;
  counts.started = counters.started.load();
  counts.onOwnThread = counters.onOwnThread.load();
  counts.onCallerAtLimit = counters.onCallerAtLimit.load();
  counts.onCallerRefused = counters.onCallerRefused.load();
  counts.failedOutOfMemory = counters.failedOutOfMemory.load();
  counts.failedOtherException = counters.failedOtherException.load();
  return counts;
}

void ResetWorkerCountsForTesting() { detail::ResetCounters(); }

void SetIs64ForTesting(std::optional<bool> is64) {
  // One int holds all three states, which ForcedIs64 turns back into an optional.
  g_is64.store(is64.has_value() ? (*is64 ? 1 : 0) : -1);
}

}  // namespace host_framework
