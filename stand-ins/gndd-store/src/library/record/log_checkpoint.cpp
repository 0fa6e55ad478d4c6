#include "log_checkpoint.h"

#include <utility>

#include "../../common/utf8_path.h"

namespace gndd_store {

LogCheckpoint::LogCheckpoint(std::string databasePath, platform::FileIdentity identity)
    : databasePath_(std::move(databasePath)), identity_(identity) {}

void LogCheckpoint::Committed(int frames) noexcept {
  // Not while a checkpoint is under way: the log stays long until its final phase, and the
  // commit after that starts it over.
  if (frames >= kCheckpointFrames && !running_.load() && !finalDue_.load()) {
    due_.store(true, std::memory_order_relaxed);
  }
}

bool LogCheckpoint::OpenConnection() noexcept {
  // The file at the path before and after the open is the store's: the connection has that
  // file open, not one put in its place.
  if (platform::IdentityOf(databasePath_) != identity_) return false;
  if (db_.Open(PathFromUtf8(databasePath_),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) {
    return false;
  }
  // Leaves the log alone when closed (the store may be setting a damaged database aside),
  // and flushes as the committing connection does.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return platform::IdentityOf(databasePath_) == identity_ &&
         db_.Execute("PRAGMA synchronous = NORMAL") == SQLITE_OK;
}

void LogCheckpoint::RunLongPhase() noexcept {
  if (!due_.load(std::memory_order_relaxed) || running_.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      due_.store(false, std::memory_order_relaxed);
      if (!opened_) {
        opened_ = true;
        if (!OpenConnection()) db_.Close();
      }
      if (db_.get() != nullptr) {
        // Passive: it takes no lock that a commit waits for, and stops at frames a reader
        // still needs.
        db_.Note(sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                           nullptr));
        if (db_.SawDamage()) sawDamage_.store(true);
      }
      finalDue_.store(true);
    }
  }
  running_.store(false);
}

void LogCheckpoint::RunWhole(const sqlite::Database& db) noexcept {
  if (!due_.exchange(false)) return;
  db.Note(
      sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
}

void LogCheckpoint::RunFinalPhase(const sqlite::Database& db) noexcept {
  if (!finalDue_.exchange(false)) return;
  db.Note(
      sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
}

void LogCheckpoint::Close() noexcept {
  std::lock_guard lock(mutex_);
  closed_ = true;
  db_.Close();
}

}  // namespace gndd_store
