// Knobs and counters of the store's writer, for benchmarks and tests.
//
// Rows reach the database through one writer thread per store: concurrent calls queue their
// rows in groups, the writer commits a group in one transaction and then releases its
// callers. No call returns before its own row is committed.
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
  std::uint64_t transactions = 0;  // committed write transactions, all stores together
  std::uint64_t rows = 0;          // calls committed by them
};
GNDD_API WriterStats GetWriterStats();

// While held, writers commit nothing and queued calls wait; for tests that need several
// calls queued at once. Releasing lets the writers go on.
GNDD_API void HoldWritersForTesting(bool hold);
// Waits until at least `count` calls are queued, all stores together; false on timeout.
GNDD_API bool WaitForQueuedCallsForTesting(std::size_t count, std::chrono::milliseconds timeout);

}  // namespace gndd_store
