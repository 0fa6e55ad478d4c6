/*
 * Balances a burst's fired events against the rows stored and explains any gap. The caller fills
 * the fields, taking the worker counts as a difference of two snapshots. Missing and
 * ModuleFailures are derived from those fields on each call, and the text and JSON builders share
 * them, so both outputs give the same numbers. Nothing here changes the account.
 */
#include "report/burst_account.h"

#include <nlohmann/json.hpp>

#include "gndd_store/text_json.h"

namespace numora_sim {
namespace {

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Subtracts field by field, so work done before the burst is left out. A counter added to
// WorkerCounts must be added here too, or the difference keeps its default value.
host_framework::WorkerCounts CountsSince(const host_framework::WorkerCounts& before,
                                         const host_framework::WorkerCounts& after) {
  host_framework::WorkerCounts d;
  d.started = after.started - before.started;
  d.onOwnThread = after.onOwnThread - before.onOwnThread;
  d.onCallerAtLimit = after.onCallerAtLimit - before.onCallerAtLimit;
  d.onCallerRefused = after.onCallerRefused - before.onCallerRefused;
  d.failedOutOfMemory = after.failedOutOfMemory - before.failedOutOfMemory;
  d.failedOtherException = after.failedOtherException - before.failedOtherException;
  return d;
}

std::uint64_t BurstAccount::ModuleFailures() const {
  return workers.failedOutOfMemory + workers.failedOtherException;
}

// Tests before subtracting because the result is unsigned: a surplus would otherwise wrap to a
// huge number. Firing 20000 and storing 19990 gives 10.
std::uint64_t BurstAccount::Missing() const {
  return stored < static_cast<std::int64_t>(fired) ? fired - static_cast<std::uint64_t>(stored) : 0;
}

std::string BurstAccount::WorkersText() const {
  const std::uint64_t onCallers = workers.onCallerAtLimit + workers.onCallerRefused;
  return std::to_string(workers.started) + " started: " + std::to_string(workers.onOwnThread) +
         " on threads of their own, " + std::to_string(onCallers) + " on their callers (" +
         std::to_string(workers.onCallerAtLimit) + " at the limit of " +
         std::to_string(threadLimit) + " threads, " + std::to_string(workers.onCallerRefused) +
         " refused a thread by the system)";
}

std::vector<std::string> BurstAccount::FailureLines() const {
  // Either kind of failure is enough for the full listing, so the summary line can show a zero for
  // the other kind.
  if (ModuleFailures() == 0 && libraryFailures == 0) return {"none"};
  std::vector<std::string> lines;
  lines.push_back(Count(ModuleFailures(), "report", "reports") + " dropped in the module (" +
                  std::to_string(workers.failedOutOfMemory) + " out of memory, " +
                  std::to_string(workers.failedOtherException) + " other exceptions), " +
                  Count(libraryFailures, "call", "calls") + " not recorded by the library");
  for (const std::string& line : libraryLines) {
    lines.push_back("the library: " + gndd_store::TextForDisplay(line));
  }
  // Only the first lines are kept while the count covers them all, so 12 failures with 5 kept
  // lines end in "7 more lines". The test also guards the unsigned subtraction.
  if (libraryFailures > libraryLines.size()) {
    lines.push_back("the library: " + std::to_string(libraryFailures - libraryLines.size()) +
                    " more lines");
  }
  return lines;
}

std::string BurstAccount::StoreText() const {
  if (Exact()) return "exactly as fired";
  // Not exact and nothing missing leaves only a surplus, so stored is above fired and the
  // subtraction can't wrap.
  if (Missing() == 0) {
    return "MISMATCH, " + std::to_string(static_cast<std::uint64_t>(stored) - fired) +
           " more than fired";
  }
  std::vector<std::string> causes;
  if (workers.failedOutOfMemory > 0) {
    causes.push_back(std::to_string(workers.failedOutOfMemory) +
                     " dropped in the module for want of memory");
  }
  if (workers.failedOtherException > 0) {
    causes.push_back(std::to_string(workers.failedOtherException) +
                     " dropped in the module by an exception");
  }
  if (libraryFailures > 0) {
    causes.push_back(std::to_string(libraryFailures) + " not recorded by the library");
  }
  // Whatever the counters leave over is named as unexplained: 10 missing with 7 counted failures
  // adds "3 that no counted failure explains". This also means the list of causes is never empty
  // here, since with no failures counted the whole shortfall lands in that entry. Counted failures
  // may exceed the shortfall; they are then listed as they are.
  const std::uint64_t counted = ModuleFailures() + libraryFailures;
  if (counted < Missing()) {
    causes.push_back(std::to_string(Missing() - counted) + " that no counted failure explains");
  }
  std::string text = "MISMATCH, " + std::to_string(Missing()) + " missing: ";
  for (std::size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? "" : "; ") + causes[i];
  return text;
}

void BurstAccount::AddTo(nlohmann::json& out) const {
  out["thread_limit"] = threadLimit;
  out["workers"] = {{"started", workers.started},
                    {"on_own_thread", workers.onOwnThread},
                    {"on_caller_at_limit", workers.onCallerAtLimit},
                    {"on_caller_refused", workers.onCallerRefused}};
  out["failed"] = {{"module_out_of_memory", workers.failedOutOfMemory},
                   {"module_other_exception", workers.failedOtherException},
                   {"library", libraryFailures}};
  out["missing"] = Missing();
  // Made an array explicitly, so that a burst without diagnostics gives [] and not null.
  nlohmann::json lines = nlohmann::json::array();
  for (const std::string& line : libraryLines) lines.push_back(gndd_store::TextToJson(line));
  out["library_diagnostics"] = lines;
}

}  // namespace numora_sim
