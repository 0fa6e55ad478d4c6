// Thin RAII owners for a SQLite connection, a prepared statement and a transaction. Nothing
// here throws but PrepareAll (std::bad_alloc); every call reports SQLite's result code, and
// values are only ever bound, never spliced into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace gndd_store::sqlite {

// True for the results with which SQLite says the file is damaged (SQLITE_CORRUPT and its
// extended forms, SQLITE_NOTADB), as opposed to failing to reach it (I/O, locks, space).
inline bool IsDamage(int rc) {
  return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

class Database {
 public:
  Database() = default;
  // Not movable: the statements prepared on it keep its address.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // `flags` as for sqlite3_open_v2; SQLITE_OPEN_NOMUTEX is not added: a connection is used
  // by one thread at a time, but the library is built serialized anyway.
  int Open(const std::filesystem::path& path, int flags);
  // For statements without parameters (pragmas, schema, transaction control).
  int Execute(const char* sql) const;
  void Close();

  // How long a statement waits for another connection's lock before it fails (SQLite's busy
  // handler); a failure after the wait is named as such by ErrorMessage and ErrorText.
  void SetBusyTimeout(int ms);

  sqlite3* get() const { return db_; }
  std::string ErrorMessage() const;
  // The same, without allocating; valid until the next call on this connection.
  const char* ErrorText() const;
  std::int64_t LastInsertRowId() const;

  // True once a statement prepared, stepped or executed on this connection has met damage
  // (IsDamage), however the caller went on; sticks until Open or Close.
  bool SawDamage() const { return sawDamage_; }
  // What a call on this connection returned; the statements report theirs here.
  int Note(int rc) const {
    if (IsDamage(rc)) sawDamage_ = true;
    return rc;
  }

 private:
  sqlite3* db_ = nullptr;
  mutable bool sawDamage_ = false;
  char busyText_[96] = "database is locked";
};

class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  int Prepare(const Database& db, std::string_view sql);
  bool prepared() const { return stmt_ != nullptr; }
  void Finalize();

  // Parameters count from 1, as in SQLite.
  int BindNull(int index);
  int BindInt(int index, std::int64_t value);
  // Copies the bytes; an empty view binds an empty text, never NULL.
  int BindText(int index, std::string_view utf8);
  int BindBlob(int index, const void* bytes, std::size_t size);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Ready to bind and step again; clears the bindings.
  void Reset();
  // Steps once and resets: for a statement whose rows, if any, nobody reads. The connection's
  // ErrorText still tells why it failed.
  int Run();

  // Columns count from 0.
  int ColumnType(int column) const;
  bool IsNull(int column) const { return ColumnType(column) == SQLITE_NULL; }
  std::int64_t ColumnInt(int column) const;
  // The column's bytes as stored, TEXT or BLOB alike.
  std::string ColumnBytes(int column) const;
  // The same without a copy: valid until the next step or reset.
  std::string_view ColumnView(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  const Database* db_ = nullptr;  // where its results are noted
};

// Runs one statement that returns a single integer (e.g. "PRAGMA user_version").
bool QueryInt(const Database& db, std::string_view sql, std::int64_t& value);

// A statement to prepare, and its SQL.
struct ToPrepare {
  Statement* statement;
  std::string_view sql;
};
// Prepares each on `db`, in order. False at the first that fails, with `reason` saying why.
// Throws std::bad_alloc.
bool PrepareAll(const Database& db, std::span<const ToPrepare> statements, std::string& reason);
inline bool PrepareAll(const Database& db, std::initializer_list<ToPrepare> statements,
                       std::string& reason) {
  return PrepareAll(db, std::span<const ToPrepare>(statements.begin(), statements.size()), reason);
}

// A connection's transaction control, prepared once where transactions are many (a commit
// per group of calls). Lives no longer than the connection, and is finalized before it closes.
class TransactionControl {
 public:
  explicit TransactionControl(const Database& db) : db_(db) {}
  TransactionControl(const TransactionControl&) = delete;
  TransactionControl& operator=(const TransactionControl&) = delete;

  // As PrepareAll.
  bool Prepare(std::string& reason);
  void Finalize();
  // Rolls back whatever transaction the connection has open (one that a failed rollback
  // left behind would block every later one); nothing when it has none.
  void RollBackOpen() noexcept;

 private:
  friend class Transaction;
  const Database& db_;
  Statement begin_, commit_, rollback_;
};

// One transaction: begun by the constructor, rolled back by the destructor unless it
// committed. A failed statement may have rolled it back already (SQLite does so on I/O
// errors, a full disk, lack of memory); it is then not rolled back again, nor is one that
// it did not begin. Read the connection's error before the transaction ends: ending it
// replaces the error.
class Transaction {
 public:
  // kImmediate takes the write lock at once, so that what the transaction read stays true
  // until it commits; kDeferred reads one snapshot and locks only when it writes.
  enum class Lock { kImmediate, kDeferred };
  // When the commit reaches the disk. kNormal: in the log at once, on the disk by the next
  // checkpoint (synchronous NORMAL, the store's setting); kFull: before Commit returns, with
  // every commit before it. SQLite changes the setting only outside a transaction, so it is
  // chosen here: FULL from before BEGIN until the transaction ends, NORMAL again after.
  enum class Flush { kNormal, kFull };

  // BEGIN IMMEDIATE through `control`'s prepared statements.
  explicit Transaction(TransactionControl& control, Flush flush = Flush::kNormal) noexcept;
  // Through SQL text, for a connection's few transactions (making, opening, checking a store).
  explicit Transaction(const Database& db, Lock lock = Lock::kImmediate) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  bool began() const { return begun_ == SQLITE_OK; }
  // SQLITE_OK once begun, or why it did not begin.
  int beginResult() const { return begun_; }
  // True once committed. Otherwise the transaction may still be open; it is rolled back at
  // the latest when this object ends.
  bool Commit() noexcept;
  // SQLite's result of the commit: SQLITE_OK once committed, SQLITE_MISUSE before any.
  int commitResult() const { return committed_; }
  // Ends it now: rolls back if it is still open.
  void Rollback() noexcept;

 private:
  // Runs `control_`'s statement when there is one, `sql` otherwise; SQLITE_OK when it ran
  // to its end.
  int Run(Statement TransactionControl::*prepared, const char* sql) const noexcept;
  void RestoreFlush() noexcept;

  const Database& db_;
  TransactionControl* control_ = nullptr;  // null: through SQL text
  int begun_ = SQLITE_MISUSE;
  bool ended_ = false;    // committed or rolled back
  bool fullDue_ = false;  // synchronous FULL until the transaction ends
  int committed_ = SQLITE_MISUSE;
};

}  // namespace gndd_store::sqlite
