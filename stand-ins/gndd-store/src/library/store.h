// One store: the database in a data directory, its outbox, and the writer thread that
// commits every call's row. Calls from any thread queue their row and wait; the writer takes
// everything queued, commits it in one transaction (group commit) and then releases each
// caller, so a call returns only once its own row is on disk, yet concurrent calls share
// the cost of a commit. Posts (SendInit with a session) run in a transaction of their own,
// after every row queued before them.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/sqlite.h"
#include "batch_poster.h"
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
  struct Job;

  explicit Store(std::filesystem::path dataDir);
  bool Initialise(std::string& reason);
  void WriterLoop();
  std::vector<Job*> TakeGroup();
  void Execute(const std::vector<Job*>& group);
  bool CommitTogether(const std::vector<Job*>& group);
  void Complete(const std::vector<Job*>& group);

  const std::filesystem::path dataDir_;
  sqlite::Database db_;
  RowWriter rows_;
  BatchPoster poster_;

  std::mutex mutex_;
  std::condition_variable wakeWriter_;
  std::deque<Job*> queue_;
  bool accepting_ = true;
  bool stopping_ = false;
  std::thread writer_;
  std::once_flag closed_;
};

}  // namespace gndd_store
