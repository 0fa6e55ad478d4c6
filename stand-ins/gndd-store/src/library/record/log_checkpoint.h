// Checkpoints of a store's write-ahead log, in two phases, so that commits do not wait for
// them and the log still starts over.
//
// Once a commit leaves kCheckpointFrames frames or more in the log, a checkpoint is due, on
// the thread of a caller whose groups are already released (a thread the commits do not wait
// for). With nobody else committing, that thread copies the whole log at once on the
// committing connection (RunWhole). Otherwise the long phase runs: a connection of its own
// copies the log into the database, with the flushes that SQLite's checkpoint makes, while
// other callers go on committing. The log cannot start over while commits are added behind
// the checkpoint, so the short final phase runs on the committing connection between two
// groups: it copies the few frames committed meanwhile, and the next commit starts the log
// over (SQLite restarts it when a checkpoint has taken in every frame). Commits thus wait for
// the final phase alone.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "../../common/sqlite.h"
#include "../../platform/files.h"

namespace gndd_store {

class LogCheckpoint {
 public:
  // SQLite's own autocheckpoint threshold (SQLITE_DEFAULT_WAL_AUTOCHECKPOINT).
  static constexpr int kCheckpointFrames = 1000;

  // For the database at `databasePath`, the file `identity`.
  LogCheckpoint(std::string databasePath, platform::FileIdentity identity);
  LogCheckpoint(const LogCheckpoint&) = delete;
  LogCheckpoint& operator=(const LogCheckpoint&) = delete;

  // On the committing thread, from the log hook: the log holds `frames` frames now.
  void Committed(int frames) noexcept;
  // Whether the log reached the threshold and no checkpoint is under way.
  bool due() const { return due_.load(std::memory_order_relaxed); }
  // The whole checkpoint at once on the committing connection `db`, when due: for a thread
  // that holds the commits (nobody else was committing). Damage is noted on `db`.
  void RunWhole(const sqlite::Database& db) noexcept;
  // The long phase, if due and not running already on another thread: returns at once
  // otherwise. Its own connection is opened at the first run; when it cannot be, or the
  // path names another file by then, the final phase does the whole checkpoint.
  void RunLongPhase() noexcept;
  // On the committing thread between two groups, with the committing connection: the final
  // phase, when the long one has run. Damage SQLite meets is noted on `db`.
  void RunFinalPhase(const sqlite::Database& db) noexcept;
  // True once the long phase's connection met damage.
  bool sawDamage() const { return sawDamage_.load(); }
  // Closes its connection, after a phase running on another thread; no phase runs after it.
  void Close() noexcept;

 private:
  bool OpenConnection() noexcept;

  const std::string databasePath_;
  const platform::FileIdentity identity_;
  std::atomic<bool> due_{false};       // the long phase
  std::atomic<bool> running_{false};   // the long phase, on some thread
  std::atomic<bool> finalDue_{false};  // the final phase
  std::atomic<bool> sawDamage_{false};
  std::mutex mutex_;  // the connection below, and closed_
  sqlite::Database db_;
  bool opened_ = false, closed_ = false;
};

}  // namespace gndd_store
