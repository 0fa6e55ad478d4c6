/*
 * Counts dropped work by cause and logs the first failure of each. BaseThread::ReportFailure
 * passes to CountFailure, which adds to the process-wide counters and then lets one flag per cause
 * decide whether a line is written. ResetCounters clears counters and flags together.
 */
#include "work_failures.h"

#include <string>

#include "numora/host/utilities.h"

namespace host_framework::detail {
namespace {

// Whether the first failure of each cause has been logged.
std::atomic<bool> g_loggedOutOfMemory{false};
std::atomic<bool> g_loggedOtherException{false};

}  // namespace

WorkerCounters& Counters() {
  static auto* counters = new WorkerCounters();  // outlives every worker
  return *counters;
}

void CountFailure(const char* what, WorkFailure cause) noexcept {
  const bool outOfMemory = cause == WorkFailure::kOutOfMemory;
  (outOfMemory ? Counters().failedOutOfMemory : Counters().failedOtherException)
      .fetch_add(1, std::memory_order_relaxed);
  std::atomic<bool>& logged = outOfMemory ? g_loggedOutOfMemory : g_loggedOtherException;
  // The exchange lets just one of several threads failing at once go on to log; a separate load
  // and store could let two through.
  if (logged.exchange(true)) return;
  // The text is built inside the lambda, so that running out of memory there is caught by
  // TryWriteDebug instead of terminating the process from this noexcept function.
  const bool written = TryWriteDebug([&] {
    return CCodeOperation::UTF_8ToUnicode(what != nullptr ? what : "(unnamed)") +
           (outOfMemory ? WIDE_TEXT(" ran out of memory")
                        : WIDE_TEXT(" failed with an exception")) +
           WIDE_TEXT(
               ": its work was dropped. Later failures of this kind are counted, not logged.");
  });
  if (!written) logged.store(false);  // the next failure tries again
}

void ResetCounters() {
  WorkerCounters& counters = Counters();
  for (std::atomic<std::uint64_t>* count :
       {&counters.started, &counters.onOwnThread, &counters.onCallerAtLimit,
        &counters.onCallerRefused, &counters.failedOutOfMemory, &counters.failedOtherException}) {
    count->store(0);
  }
  g_loggedOutOfMemory.store(false);
  g_loggedOtherException.store(false);
}

}  // namespace host_framework::detail

void BaseThread::ReportFailure(const char* what, WorkFailure cause) noexcept {
  host_framework::detail::CountFailure(what, cause);
}
