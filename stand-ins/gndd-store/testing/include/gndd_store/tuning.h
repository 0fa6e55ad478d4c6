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

// Groups one thread commits in a row at most (its own first) while more wait behind them,
// before the next group's first caller leads.
inline constexpr std::size_t kMaxGroupsLedInARow = 8;

struct WriterStats {
  std::uint64_t transactions = 0;  // committed groups, all stores together
  std::uint64_t rows = 0;          // calls committed by them
  // Groups committed by a thread that had committed the group before (its own or another
  // one) instead of by their own first caller.
  std::uint64_t ledForAnother = 0;
  // Time spent inside the groups' commits (their transactions, and checkpoints run there).
  std::uint64_t commitNanos = 0;
};
GNDD_API WriterStats GetWriterStats();

// While held, the callers that would lead a group wait before they take it, so queued calls
// wait too; for tests that need several calls queued at once. Releasing lets them go on.
GNDD_API void HoldWritersForTesting(bool hold);
// Waits until at least `count` calls are queued, all stores together; false on timeout.
GNDD_API bool WaitForQueuedCallsForTesting(std::size_t count, std::chrono::milliseconds timeout);

// Called, when set, on the posting thread once a batch file is complete in the outbox and
// before the batch's commit, with the file's name: a test can end the process right there.
using BatchFileWrittenHook = void (*)(const char* fileName);
GNDD_API void SetBatchFileWrittenHookForTesting(BatchFileWrittenHook hook);

// Called, when set, on the posting thread just before each commit that must be on the disk
// before its call returns (a post's, and the outbox's recovery at open), with the value of
// SQLite's "PRAGMA synchronous" that the store's connection has then: 2 is FULL, which
// flushes the commit; 1, NORMAL, leaves it in the log until a later flush.
using DurableCommitHook = void (*)(int synchronous);
GNDD_API void SetDurableCommitHookForTesting(DurableCommitHook hook);

// How long a store's statement waits for another process's lock before it fails, for the
// stores opened from now on. Default 10 s.
GNDD_API void SetBusyTimeoutForTesting(std::chrono::milliseconds timeout);

// The next `count` looks at a database's path after a commit (does the path still name the
// store's file?) fail as if the system had run out of memory.
GNDD_API void FailPathChecksForTesting(int count);

// The check of a database at open: SQLite's quick_check over the whole of a database of at
// most this many pages, the bounded check above it (see the store's README). Default
// kDefaultWholeCheckPages; 0 gives every database the bounded check.
inline constexpr std::size_t kDefaultWholeCheckPages = 256;
GNDD_API void SetWholeCheckLimitForTesting(std::size_t pages);

}  // namespace gndd_store
