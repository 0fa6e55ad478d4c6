/*
 * Owns SQLite connections, prepared statements and transactions, and passes their result codes
 * back to the caller. Opening, executing, preparing and stepping report through Database::Note, so
 * damage met by a statement is remembered on its connection. A statement is prepared, bound,
 * stepped, read and then reset; it points to its Database, which must outlive it. A Transaction
 * runs its control steps through a TransactionControl's prepared statements where it has them, and
 * as SQL text otherwise.
 */
#include "sqlite.h"

#include <cstdio>
#include <utility>

#include "utf8_path.h"

namespace gndd_store::sqlite {

Database::~Database() { Close(); }

// Closing first frees an earlier handle and clears the damage flag. The busy timeout belongs to
// the connection, so it has to be set again after each Open.
int Database::Open(const std::filesystem::path& path, int flags) {
  Close();
  const int rc = sqlite3_open_v2(Utf8Of(path).c_str(), &db_, flags, nullptr);
  // From here on codes carry detail above the low byte, which is why comparisons mask with 0xFF:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  if (rc == SQLITE_OK) sqlite3_extended_result_codes(db_, 1);
  return Note(rc);  // on failure db_ still holds a handle for ErrorMessage(); Close() frees it
}

int Database::Execute(const char* sql) const {
  return Note(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

void Database::Close() {
  if (db_ != nullptr) {
    // The v2 form accepts statements that are not yet finalized: SQLite keeps the connection alive
    // behind the scenes until the last of them is.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sawDamage_ = false;
}

void Database::SetBusyTimeout(int ms) {
  sqlite3_busy_timeout(db_, ms);
  // Formatted in advance so that ErrorText can return it without allocating. The longest int gives
  // 80 characters, which fits.
  std::snprintf(busyText_, sizeof busyText_,
                "another process kept the database locked for %d ms (database is locked)", ms);
}

std::string Database::ErrorMessage() const { return ErrorText(); }

const char* Database::ErrorText() const {
  if (db_ == nullptr) return "out of memory";
  if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY) return busyText_;
  return sqlite3_errmsg(db_);
}

std::int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(std::exchange(other.db_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the statement and then keep the dead pointer.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Replaces any earlier statement. On failure SQLite leaves stmt_ null, so prepared() is false.
// Only the first statement in `sql` is compiled, as no tail is asked for.
int Statement::Prepare(const Database& db, std::string_view sql) {
  Finalize();
  db_ = &db;
  return db.Note(sqlite3_prepare_v3(db.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
}

void Statement::Finalize() {
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

int Statement::BindNull(int index) { return sqlite3_bind_null(stmt_, index); }

int Statement::BindInt(int index, std::int64_t value) {
  return sqlite3_bind_int64(stmt_, index, value);
}

int Statement::BindText(int index, std::string_view utf8) {
  // A non-null pointer is what keeps an empty text from becoming NULL.
  static constexpr char kEmpty[] = "";
  return sqlite3_bind_text64(stmt_, index, utf8.empty() ? kEmpty : utf8.data(), utf8.size(),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
}

int Statement::BindBlob(int index, const void* bytes, std::size_t size) {
  // As in BindText: a null pointer would bind NULL instead of an empty blob.
  static constexpr char kEmpty[] = "";
  return sqlite3_bind_blob64(stmt_, index, size == 0 ? kEmpty : bytes, size, SQLITE_TRANSIENT);
}

int Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  return db_ != nullptr ? db_->Note(rc) : rc;
}

// sqlite3_reset keeps the bindings, hence the second call. It also returns the last step's error
// again, which Step has already reported.
void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::Run() {
  const int rc = Step();
  Reset();
  return rc;
}

int Statement::ColumnType(int column) const { return sqlite3_column_type(stmt_, column); }

std::int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::ColumnBytes(int column) const {
  // sqlite3_column_blob leaves TEXT bytes untouched, so invalid UTF-8 comes back as stored.
  const void* bytes = sqlite3_column_blob(stmt_, column);
  // Asked after the blob call, so that the size belongs to the form just fetched. NULL and empty
  // values both come back as an empty string; IsNull tells them apart.
  const int size = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string_view Statement::ColumnView(int column) const {
  const void* bytes = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (bytes == nullptr || size <= 0) return {};
  return {static_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

// False for an error and for no row alike, with `value` untouched. An SQL NULL reads as 0.
bool QueryInt(const Database& db, std::string_view sql, std::int64_t& value) {
  Statement statement;
  if (statement.Prepare(db, sql) != SQLITE_OK) return false;
  if (statement.Step() != SQLITE_ROW) return false;
  value = statement.ColumnInt(0);
  return true;
}

bool PrepareAll(const Database& db, std::span<const ToPrepare> statements, std::string& reason) {
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db.ErrorMessage();
      return false;
    }
  }
  return true;
}

bool TransactionControl::Prepare(std::string& reason) {
  return PrepareAll(
      db_, {{&begin_, "BEGIN IMMEDIATE"}, {&commit_, "COMMIT"}, {&rollback_, "ROLLBACK"}}, reason);
}

void TransactionControl::Finalize() {
  for (Statement* statement : {&begin_, &commit_, &rollback_}) statement->Finalize();
}

void TransactionControl::RollBackOpen() noexcept {
  // Autocommit is non-zero when no transaction is open.
  if (db_.get() == nullptr || sqlite3_get_autocommit(db_.get()) != 0) return;
  if (rollback_.prepared()) {
    rollback_.Run();
  } else {
    db_.Execute("ROLLBACK");
  }
}

Transaction::Transaction(TransactionControl& control, Flush flush) noexcept
    : db_(control.db_), control_(&control) {
  if (flush == Flush::kFull) {
    // By SQL text each time: SQLite applies this pragma when it prepares it, not when it runs.
    begun_ = db_.Execute("PRAGMA synchronous = FULL");
    if (begun_ != SQLITE_OK) return;
    // Set before BEGIN, so that NORMAL is restored even if BEGIN fails.
    fullDue_ = true;
  }
  begun_ = Run(&TransactionControl::begin_, "BEGIN IMMEDIATE");
}

Transaction::Transaction(const Database& db, Lock lock) noexcept : db_(db) {
  begun_ = Run(nullptr, lock == Lock::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() { Rollback(); }

// A failed COMMIT, for instance on a busy database, leaves ended_ false, so the caller may try
// again or roll back.
bool Transaction::Commit() noexcept {
  if (!began() || ended_) return false;
  committed_ = Run(&TransactionControl::commit_, "COMMIT");
  ended_ = committed_ == SQLITE_OK;
  if (ended_) RestoreFlush();
  return ended_;
}

void Transaction::Rollback() noexcept {
  if (began() && !ended_ && sqlite3_get_autocommit(db_.get()) == 0) {
    Run(&TransactionControl::rollback_, "ROLLBACK");
  }
  // Set even if ROLLBACK failed; TransactionControl::RollBackOpen can clear what that leaves open.
  // The flush setting comes last because it changes only outside a transaction.
  ended_ = true;
  RestoreFlush();
}

int Transaction::Run(Statement TransactionControl::*prepared, const char* sql) const noexcept {
  if (control_ == nullptr || !(control_->*prepared).prepared()) return db_.Execute(sql);
  const int rc = (control_->*prepared).Run();
  // A stepped statement ends with SQLITE_DONE where Execute gives SQLITE_OK; began() and Commit
  // compare with the latter.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void Transaction::RestoreFlush() noexcept {
  // The exchange makes this happen once, though both Commit and the destructor's Rollback come
  // here.
  if (std::exchange(fullDue_, false)) db_.Execute("PRAGMA synchronous = NORMAL");
}

}  // namespace gndd_store::sqlite
