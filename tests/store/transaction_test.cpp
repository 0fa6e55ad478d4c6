// The store's transaction vocabulary: a transaction rolls back unless it committed and leaves
// alone what it did not begin, through prepared statements and through SQL text alike; one
// that flushes its commit is FULL for itself alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "../../stand-ins/gndd-store/src/common/sqlite.h"
#include "store_test_support.h"

namespace {

using gndd_store::sqlite::Database;
using gndd_store::sqlite::Statement;
using gndd_store::sqlite::Transaction;
using gndd_store::sqlite::TransactionControl;

constexpr std::int64_t kSynchronousNormal = 1, kSynchronousFull = 2;

// A database in WAL mode at NORMAL, as the store keeps it; a parent table with a row and a
// child table whose reference is checked only at commit.
class TransactionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Open(dir_.path() / "t.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
              SQLITE_OK);
    // SQLite normally leaves foreign keys unenforced until a connection asks for them. With them
    // on and the check deferred, inserting parent 2 succeeds and the COMMIT fails, which is how
    // the tests below get a failing commit.
    ASSERT_EQ(db_.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                          "PRAGMA foreign_keys = ON; "
                          "CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                          "INSERT INTO parent VALUES (1); "
                          "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) "
                          "DEFERRABLE INITIALLY DEFERRED)"),
              SQLITE_OK);
    // In the "Text" variant the control's statements stay unprepared, and Begin goes through the
    // database instead.
    if (Prepared()) {
      std::string reason;
      ASSERT_TRUE(control_.Prepare(reason)) << reason;
    }
  }

  bool Prepared() const { return GetParam(); }
  // The optional belongs to the caller, so the constructor can be picked at run time while the
  // caller's scope still decides when the transaction ends.
  void Begin(std::optional<Transaction>& transaction) {
    if (Prepared()) {
      transaction.emplace(control_);
    } else {
      transaction.emplace(db_);
    }
  }
  std::int64_t Query(const char* sql) {
    // Starting at -1 keeps a failed query from passing for a count of 0.
    std::int64_t value = -1;
    EXPECT_TRUE(gndd_store::sqlite::QueryInt(db_, sql, value)) << sql;
    return value;
  }
  // SQLite switches autocommit off from BEGIN until COMMIT or ROLLBACK, so this sees an open
  // transaction whoever began it.
  bool Open() const { return sqlite3_get_autocommit(db_.get()) == 0; }

  // Members are destroyed in reverse order: the control before the database it refers to, and the
  // database before the directory holding its file.
  numora_testing::TempDir dir_;
  Database db_;
  TransactionControl control_{db_};
};

TEST_P(TransactionTest, RollsBackUnlessCommitted) {
  {
    std::optional<Transaction> transaction;
    Begin(transaction);
    ASSERT_TRUE(transaction->began());
    // Parent 1 exists, so this row could be committed; its absence below comes from the missing
    // Commit alone.
    ASSERT_EQ(db_.Execute("INSERT INTO child VALUES (1)"), SQLITE_OK);
  }
  EXPECT_FALSE(Open());
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 0);
  {
    std::optional<Transaction> transaction;
    Begin(transaction);
    ASSERT_EQ(db_.Execute("INSERT INTO child VALUES (1)"), SQLITE_OK);
    EXPECT_TRUE(transaction->Commit());
    EXPECT_FALSE(transaction->Commit());  // once
    // The refused second call leaves the first one's result in place.
    EXPECT_EQ(transaction->commitResult(), SQLITE_OK);
  }
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 1);
  EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousNormal);
}

TEST_P(TransactionTest, AFailedCommitKeepsItsErrorUntilTheTransactionEnds) {
  {
    std::optional<Transaction> transaction;
    Begin(transaction);
    ASSERT_EQ(db_.Execute("INSERT INTO child VALUES (2)"), SQLITE_OK);  // no parent 2
    EXPECT_FALSE(transaction->Commit());
    // The mask keeps the primary code of an extended one: SQLITE_CONSTRAINT_FOREIGNKEY is 787, and
    // 787 & 0xFF is 19, SQLITE_CONSTRAINT.
    EXPECT_EQ(transaction->commitResult() & 0xFF, SQLITE_CONSTRAINT);
    // Read before any further statement, because the connection holds only its latest error. The
    // transaction is still open here, and the rollback waits for the end of the scope.
    EXPECT_STREQ(db_.ErrorText(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(Open());
  }
  EXPECT_FALSE(Open());
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 0);
}

TEST_P(TransactionTest, LeavesAloneATransactionItDidNotBegin) {
  ASSERT_EQ(db_.Execute("BEGIN; INSERT INTO child VALUES (1)"), SQLITE_OK);
  {
    std::optional<Transaction> inner;
    Begin(inner);
    EXPECT_FALSE(inner->began());
    // SQLite refuses a BEGIN inside a transaction, and this refusal is how the inner object learns
    // that it owns nothing.
    EXPECT_NE(inner->beginResult(), SQLITE_OK);
    EXPECT_FALSE(inner->Commit());
  }
  // The inner object has ended by now, and the outer transaction and its uncommitted row are both
  // still there.
  EXPECT_TRUE(Open());
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 1);
  // Unlike a Transaction's end, this rolls back whatever is open on the connection, including the
  // BEGIN issued above as text.
  control_.RollBackOpen();  // by SQL text where its statements were never prepared
  EXPECT_FALSE(Open());
  EXPECT_EQ(Query("SELECT count(*) FROM child"), 0);
}

// The commit flushed: synchronous FULL for the transaction alone, the error of a failed
// commit still there until it ends.
class TransactionFlushTest : public TransactionTest {};

TEST_P(TransactionFlushTest, IsFullForTheTransactionAlone) {
  // The order matters: the first pass commits one row and the second adds none, so the count is 1
  // after both.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing" : "committing");
    {
      Transaction transaction(control_, Transaction::Flush::kFull);
      ASSERT_TRUE(transaction.began());
      EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousFull);
      ASSERT_EQ(
          db_.Execute(fails ? "INSERT INTO child VALUES (2)" : "INSERT INTO child VALUES (1)"),
          SQLITE_OK);
      EXPECT_EQ(transaction.Commit(), !fails);
      if (fails) {
        // The error text has to come before the Query below, which runs statements on the same
        // connection and would replace it.
        EXPECT_STREQ(db_.ErrorText(), "FOREIGN KEY constraint failed");
        // The failed commit left the transaction open, and SQLite does not change the level inside
        // one. NORMAL therefore returns only after the scope ends, whereas a successful Commit has
        // already restored it.
        EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousFull);
      } else {
        EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousNormal);
      }
    }
    EXPECT_FALSE(Open());
    EXPECT_EQ(Query("SELECT count(*) FROM child"), 1);
    EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousNormal);
  }
  // Inside another transaction SQLite keeps the setting: none is begun.
  ASSERT_EQ(db_.Execute("BEGIN"), SQLITE_OK);
  {
    Transaction inner(control_, Transaction::Flush::kFull);
    EXPECT_FALSE(inner.began());
  }
  EXPECT_TRUE(Open());
  EXPECT_EQ(Query("PRAGMA synchronous"), kSynchronousNormal);
}

// The generator ends the test names in "Prepared" or "Text" instead of a bare index.
INSTANTIATE_TEST_SUITE_P(PreparedAndText, TransactionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Prepared" : "Text"; });
// The flush is chosen through the transaction control.
INSTANTIATE_TEST_SUITE_P(Prepared, TransactionFlushTest, ::testing::Values(true));

TEST(TransactionLock, ImmediateLocksAtOnceDeferredWhenItWrites) {
  numora_testing::TempDir dir;
  const auto path = dir.path() / "t.db";
  Database a, b;
  ASSERT_EQ(a.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  ASSERT_EQ(a.Execute("PRAGMA journal_mode = WAL; CREATE TABLE t (x)"), SQLITE_OK);
  ASSERT_EQ(b.Open(path, SQLITE_OPEN_READWRITE), SQLITE_OK);
  {
    Transaction reading(a, Transaction::Lock::kDeferred);
    ASSERT_TRUE(reading.began());
    std::int64_t rows = -1;
    // A deferred transaction takes no lock until its first statement, so this query is what makes
    // it a reader.
    ASSERT_TRUE(gndd_store::sqlite::QueryInt(a, "SELECT count(*) FROM t", rows));
    // In WAL mode a writer can start beside a reader, so this begins although the other connection
    // is reading.
    Transaction writing(b);
    EXPECT_TRUE(writing.began());
  }
  Transaction writing(a);
  ASSERT_TRUE(writing.began());
  Transaction other(b);
  // WAL allows one writer at a time. The default lock is taken at the beginning, so the conflict
  // shows in beginResult() before anything is written.
  EXPECT_EQ(other.beginResult() & 0xFF, SQLITE_BUSY);
}

TEST(StatementRun, StepsOnceAndIsReadyAgain) {
  Database db;
  ASSERT_EQ(db.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY), SQLITE_OK);
  ASSERT_EQ(db.Execute("CREATE TABLE t (x NOT NULL)"), SQLITE_OK);
  Statement insert, missing;
  std::string reason;
  // The second statement names a missing table, so the call fails, yet the first stays prepared
  // and is used below.
  EXPECT_FALSE(gndd_store::sqlite::PrepareAll(
      db, {{&insert, "INSERT INTO t VALUES (?1)"}, {&missing, "SELECT * FROM nowhere"}}, reason));
  EXPECT_EQ(reason, "cannot prepare the store's statements: no such table: nowhere");
  ASSERT_TRUE(insert.prepared());
  // Two runs with no reset in between show that Run leaves the statement ready for new bindings.
  for (int i = 0; i < 2; ++i) {
    insert.BindInt(1, i);
    EXPECT_EQ(insert.Run(), SQLITE_DONE);
  }
  // An unbound parameter is NULL, which the NOT NULL column rejects: SQLITE_CONSTRAINT_NOTNULL is
  // 1299, and 1299 & 0xFF is 19.
  EXPECT_EQ(insert.Run() & 0xFF, SQLITE_CONSTRAINT);  // the bindings were cleared: NULL
  std::int64_t rows = 0;
  ASSERT_TRUE(gndd_store::sqlite::QueryInt(db, "SELECT count(*) FROM t", rows));
  EXPECT_EQ(rows, 2);
}

}  // namespace
