// One store: the database in a data directory, its outbox, and the writer thread that
// commits every call's row. Calls from any thread queue their row and wait; the writer takes
// the oldest group of queued calls, commits it in one transaction (group commit) and then
// releases its callers, so a call returns only once its own row is committed, yet
// concurrent calls share the cost of a commit. Posts (SendInit with a session) run in a
// transaction of their own, after every row queued before them. See commit_queue.h.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/sqlite.h"
#include "batch_poster.h"
#include "commit_queue.h"
#include "row_writer.h"
#include "write_requests.h"

namespace gndd_store {

class Store {
 public:
  // Opens (creating if needed) the store in `dataDir`, which must be an existing, writable
  // directory; removes upload files left by a post that never committed. Null with a
  // reason on failure.
  static std::unique_ptr<Store> Open(const std::filesystem::path& dataDir, std::string& reason);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // Blocks until the row is committed or has failed. After Close() it fails at once.
  WriteResult Submit(WriteRequest request);
  // Commits what is queued, stops the writer and closes the database (checkpointing the
  // write-ahead log). Idempotent.
  void Close();

  const std::filesystem::path& dataDir() const { return dataDir_; }

 private:
  using Call = CommitQueue::Call;

  explicit Store(std::filesystem::path dataDir);
  bool Initialise(std::string& reason);
  bool PrepareTransactions(std::string& reason);
  void WriterLoop();
  void Execute(const CommitQueue::Group& group);
  bool CommitTogether(const std::vector<Call*>& calls);

  const std::filesystem::path dataDir_;
  sqlite::Database db_;
  sqlite::Statement begin_, commit_, rollback_;
  RowWriter rows_;
  BatchPoster poster_;

  CommitQueue queue_;
  std::thread writer_;
  std::once_flag closed_;
};

}  // namespace gndd_store
