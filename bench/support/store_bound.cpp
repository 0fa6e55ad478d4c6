/*
 * Times event inserts on one SQLite connection. The constructor opens the database, creates the
 * schema and prepares the transaction statements, keeping a single success flag; Rate then reuses
 * those statements and one row object for each run, and returns 0 at once if the setup failed.
 */
#include "support/store_bound.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/row_columns.h"
#include "common/schema.h"
#include "common/sqlite.h"
#include "library/record/bulk_insert.h"
#include "support/samples.h"

namespace bench {
namespace {

using gndd_store::BulkInsert;
using gndd_store::EventRow;
namespace columns = gndd_store::columns;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Holds the connection, the prepared statements and the row that every insert rebinds.
struct StoreBound::State {
  gndd_store::sqlite::Database db;
  gndd_store::sqlite::Statement begin, commit;
  BulkInsert events{columns::InsertHead<EventRow>(), columns::kInsertedColumns<EventRow>};
  EventRow row;
  bool ok = false;
};

StoreBound::StoreBound(const std::string& path) : state_(std::make_unique<State>()) {
  State& s = *state_;
  std::string reason;
  // The store's connection settings (store.cpp): the same pragmas, the same log.
  s.ok = s.db.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) ==
             SQLITE_OK &&
         s.db.Execute("PRAGMA cell_size_check = ON") == SQLITE_OK &&
         s.db.Execute("BEGIN IMMEDIATE") == SQLITE_OK &&
         gndd_store::schema::Create(s.db, "00000000000000000000000000000000", NowMs(), reason) &&
         s.db.Execute(
             "INSERT INTO sessions (id, handle, process_id, opened_at_ms, data_dir, "
             "init_param, app_key_fingerprint, tick_count, reserved, level) "
             "VALUES (1, 1, 1, 0, 'bench', 0, '0000000000000000', 0, 0, 255)") == SQLITE_OK &&
         s.db.Execute("COMMIT") == SQLITE_OK &&
         s.db.Execute("PRAGMA journal_mode = WAL") == SQLITE_OK &&
         s.db.Execute("PRAGMA synchronous = NORMAL") == SQLITE_OK &&
         s.db.Execute("PRAGMA foreign_keys = ON") == SQLITE_OK &&
         s.begin.Prepare(s.db, "BEGIN IMMEDIATE") == SQLITE_OK &&
         s.commit.Prepare(s.db, "COMMIT") == SQLITE_OK;
  // The benchmark's event: as store_bench.cpp's callers record it.
  s.row.sessionId = 1;
  s.row.handle = 1;
  s.row.eventId = "backup.start";
  s.row.eventCode = "ok";
  s.row.count = 1;
}

StoreBound::~StoreBound() = default;

bool StoreBound::ok() const { return state_->ok; }

double StoreBound::Rate(int rows, double perTransaction) {
  State& s = *state_;
  if (!s.ok) return 0;
  gndd_store::ErrorText error;
  // Writes the given number of rows in chunks, each with the multi-row statement for its size. A
  // missing statement, a failed bind or a failed step makes the chunk return false.
  const auto insert = [&](std::size_t count) {
    return BulkInsert::InChunks(count, [&](std::size_t, std::size_t size) {
      gndd_store::sqlite::Statement* statement = s.events.For(s.db, size, error);
      if (statement == nullptr) return false;
      bool bound = true;
      for (std::size_t i = 0; i < size && bound; ++i) {
        s.row.receivedAtMs = NowMs();
        // Each row's parameters follow those of the row before: with 10 columns, the row at i = 2
        // starts at offset 20.
        bound = columns::BindRow(*statement, static_cast<int>(i) * s.events.columns(), s.row);
      }
      const bool done = bound && statement->Step() == SQLITE_DONE;
      // Reset runs after a failed step too, so the statement can be bound again for the next
      // chunk.
      statement->Reset();
      return done;
    });
  };
  // Begin and commit return no rows, so success is SQLITE_DONE; the reset readies them for the
  // next transaction.
  const auto run = [](gndd_store::sqlite::Statement& statement) {
    const bool done = statement.Step() == SQLITE_DONE;
    statement.Reset();
    return done;
  };
  const auto start = Clock::now();
  const bool alone = perTransaction <= 0;
  // A mean below 1 counts as 1, so the computed end moves on by at least a row each time.
  const double mean = std::max(1.0, perTransaction);
  for (int done = 0, transactions = 0; done < rows; ++transactions) {
    // Transaction i ends at row floor((i + 1) * mean): sizes of floor and ceiling of the mean.
    const auto end = static_cast<int>((transactions + 1) * mean);
    // With a mean of 3.6 the ends are 3, 7, 10, 14 and 18, so the sizes are 3, 4, 3, 4 and 4. The
    // clamp keeps the last transaction within the request: for 16 rows, the fourth ends at 14 and
    // the fifth takes 2.
    const int k = alone ? 1 : std::clamp(end - done, 1, rows - done);
    const bool ok =
        alone ? insert(1) : run(s.begin) && insert(static_cast<std::size_t>(k)) && run(s.commit);
    if (!ok) return 0;
    done += k;
  }
  return rows / Seconds(Clock::now() - start);
}

}  // namespace bench
