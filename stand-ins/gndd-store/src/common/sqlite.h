// Thin RAII owners for a SQLite connection and a prepared statement. Nothing here throws;
// every call reports SQLite's result code, and values are only ever bound, never spliced
// into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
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
  int Execute(const char* sql);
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

}  // namespace gndd_store::sqlite
