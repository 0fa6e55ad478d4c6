// Reading a database in WAL mode while leaving nothing beside it: no "-wal" or "-shm" is
// created, no byte of either is written, nothing is checkpointed or removed, and yet the
// newest committed rows are read, those still only in the log included. SQLite has a way for
// each case but one:
//   - no log to read (no "-wal", or one without a frame): the file alone, with immutable=1,
//     which takes no lock and opens nothing else;
//   - "-wal" and "-shm" both there: mode=ro with readonly_shm=1, which reads the log through a
//     read-only mapping of "-shm", or, when no process has the database open, through an
//     index of its own in memory;
//   - "-wal" without "-shm": every mode of SQLite that reads the log would create "-shm", so
//     the database and its log are copied into a private folder and read there.
// Where the database or a companion is not a plain file (a link, a folder, a FIFO), nothing
// is opened at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "file_stamp.h"
#include "private_folder.h"
#include "sqlite.h"

namespace gndd_store::sqlite {

enum class ReadRoute { kFileOnly, kThroughLog, kPrivateCopy };

// What lies beside a database, looked at without following links.
struct Companions {
  bool walIsFile = false, shmIsFile = false;
  std::uintmax_t walBytes = 0;
  // Why they cannot be read; empty when they can (or are missing).
  std::string problem;

  bool LogHasFrames() const;  // a "-wal" longer than its header
};
Companions LookBeside(const std::filesystem::path& database);

class ReadOnlyDatabase {
 public:
  ReadOnlyDatabase() = default;
  ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
  ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;
  ~ReadOnlyDatabase();

  // False with `reason` when a companion is not a plain file, the copy cannot be made, or
  // SQLite cannot open the database (then db() keeps SQLite's error). `busyMs` bounds how
  // long a query waits for another process's lock.
  bool Open(const std::filesystem::path& database, int busyMs, std::string& reason);
  Database& db() { return db_; }
  const Database& db() const { return db_; }
  ReadRoute route() const { return route_; }
  // For kFileOnly: true when a writer came since Open, so that what was read may be older
  // than what is committed now (the log holds frames now), or mix two states of the file (it
  // was written, by a checkpoint): read again.
  bool FileChanged() const;

 private:
  std::unique_ptr<PrivateFolder> folder_;  // before db_, so that it outlives the connection
  Database db_;
  ReadRoute route_ = ReadRoute::kFileOnly;
  std::filesystem::path database_;
  std::optional<FileStamp> stamp_;
};

// The database file alone, as if it had no log: immutable=1, read-only, no lock, no other
// file opened. For telling what the log adds from what the file holds.
int OpenFileOnly(Database& db, const std::filesystem::path& database);

// A "file:" URI of `path` with `query`, for the parameters only URIs can carry.
std::string FileUri(const std::filesystem::path& path, const char* query);

}  // namespace gndd_store::sqlite
