// What became of a burst's events: how their workers ran, which failed and why, and whether
// the store holds every one. A shortfall is always shown with the failures counted meanwhile
// beside it, so that a lost event is never silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>  // the functions below return or fill a json
#include <string>
#include <vector>

#include "host_framework/testing.h"

namespace numora_sim {

struct BurstAccount {
  std::uint64_t fired = 0;
  std::int64_t stored = 0;
  std::size_t threadLimit = 0;
  // The framework's counts over the burst: every worker, and the work the module dropped.
  host_framework::WorkerCounts workers;
  // The library's diagnostics over the burst: each is a call it did not record.
  std::size_t libraryFailures = 0;
  std::vector<std::string> libraryLines;  // the first of them

  bool Exact() const { return stored == static_cast<std::int64_t>(fired); }
  std::uint64_t ModuleFailures() const;
  // Events the store lacks (0 when it holds as many or more).
  std::uint64_t Missing() const;

  // "20000 started: ... on threads of their own, ... on their callers (...)".
  std::string WorkersText() const;
  // "none", or the failures by where and why they happened; the library's first line follows.
  std::vector<std::string> FailureLines() const;
  // "exactly as fired", or "MISMATCH, N missing" with what was counted beside it.
  std::string StoreText() const;
  // The fields of --burst --json that this adds.
  void AddTo(nlohmann::json& out) const;
};

// The counts `after` minus `before`.
host_framework::WorkerCounts CountsSince(const host_framework::WorkerCounts& before,
                                         const host_framework::WorkerCounts& after);

}  // namespace numora_sim
