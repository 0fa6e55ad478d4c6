// Knobs and counters of the stores' group commit, for benchmarks, tests and the simulator.
// Only the testing build of the library (target gndd_store_testing) has them; the library
// that hosts link and the package installs exports the statistics library's calls alone.
//
// Concurrent calls to one store share transactions: the first caller that finds no commit
// under way commits its own row together with those queued behind it, on its own thread,
// and releases their callers (see the store's README). No call returns before its own row
// is committed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "numora/host/api_export.h"

namespace gndd_store {

// Upper bound of rows per transaction; 1 commits every row on its own (autocommit).
// Default kDefaultMaxRowsPerCommit. 0 is taken as 1.
inline constexpr std::size_t kDefaultMaxRowsPerCommit = 4096;
GNDD_API void SetMaxRowsPerCommit(std::size_t rows);

struct WriterStats {
  std::uint64_t transactions = 0;  // committed groups, all stores together
  std::uint64_t rows = 0;          // calls committed by them
};
GNDD_API WriterStats GetWriterStats();

// While held, the callers that would lead a group wait before they take it, so queued calls
// wait too; for tests that need several calls queued at once. Releasing lets them go on.
GNDD_API void HoldWritersForTesting(bool hold);
// Waits until at least `count` calls are queued, all stores together; false on timeout.
GNDD_API bool WaitForQueuedCallsForTesting(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace gndd_store
