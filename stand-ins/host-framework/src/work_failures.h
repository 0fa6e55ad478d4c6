// What became of the workers, and the work that was dropped: counted for the testing build
// (host_framework/testing.h), the first failure of each cause written to the debug log.
#pragma once

#include <atomic>
#include <cstdint>

#include "numora/host/base_thread.h"
#include "numora/host/log_helper.h"

namespace host_framework::detail {

struct WorkerCounters {
  std::atomic<std::uint64_t> started{0};
  std::atomic<std::uint64_t> onOwnThread{0};
  std::atomic<std::uint64_t> onCallerAtLimit{0};
  std::atomic<std::uint64_t> onCallerRefused{0};
  std::atomic<std::uint64_t> failedOutOfMemory{0};
  std::atomic<std::uint64_t> failedOtherException{0};
};

// The process's counters, which outlive every worker.
WorkerCounters& Counters();

// Counts that `what` (UTF-8) dropped its work for `cause`, and logs the first of each cause.
void CountFailure(const char* what, WorkFailure cause) noexcept;
// Zero counts, and the next failure of each cause logged again.
void ResetCounters();

// Writes the line that `build` makes to the debug log; a line that cannot be built or written
// (out of memory) is lost, never the caller's work. False then.
template <class Build>
bool TryWriteDebug(Build build) noexcept {
  try {
    LogHelper::GetInstance()->WriteDebug(build());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace host_framework::detail
