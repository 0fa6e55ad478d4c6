// The SQLite store: EventCount rows/s from 1 to 256 concurrent callers, each call returning
// only once its own row is committed, against plain SQLite autocommit inserts of the same row
// with the same durability settings (WAL, synchronous NORMAL), measured right before each
// store run in the same process; and against 1,000 rows per transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/tuning.h"
#include "numora/host/statistics_library.h"
#include "support/report.h"
#include "support/samples.h"
#include "support/stack_paint.h"

namespace {

using bench::Clock;

constexpr int kStoreRows = 64000;  // split among the callers
constexpr int kAutocommitRows = 20000;
constexpr int kBaselineRows = 10000;  // the autocommit baseline run beside each store run
constexpr int kRepetitions = 3;
constexpr int kTransactionRows = 200000;
constexpr int kRowsPerTransaction = 1000;
constexpr std::size_t kProbeStackBytes = 256 * 1024;
constexpr char kAppKey[] = "7b2e90c4d1f83a6e5c09b7d2e4a1f86c3d5e7a9b0c2f4e61";

// Directories for the stores and databases, removed at exit. Created before the first
// store is opened, so that it is removed only after the library has closed its stores.
class ScratchDirs {
 public:
  static ScratchDirs& Get() {
    static ScratchDirs dirs;
    return dirs;
  }

  std::filesystem::path Make(const std::string& name) {
    const std::filesystem::path dir = root_ / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }

  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;

 private:
  ScratchDirs()
      : root_(std::filesystem::temp_directory_path() /
              ("numora-bench-store-" + std::to_string(::getpid()))) {}
  ~ScratchDirs() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
};

StatisticHandle OpenStore(const std::string& name) {
  const std::u16string dir = ScratchDirs::Get().Make(name).u16string();
  return gndd::Init(dir.c_str(), 0, kAppKey, "1.0.0.0", 0, 0, "bench", "en-US", 255, "");
}

int Record(StatisticHandle handle) {
  return gndd::EventCount(handle, "backup.start", nullptr, nullptr, 0, "ok", 0, nullptr, 1);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The events table of the store, with its indexes, in a database of its own.
class PlainDatabase {
 public:
  explicit PlainDatabase(const std::string& name) {
    const std::string path = (ScratchDirs::Get().Make(name) / "plain.db").string();
    ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK && Execute("PRAGMA journal_mode = WAL") &&
          Execute("PRAGMA synchronous = NORMAL") &&
          Execute(
              "CREATE TABLE events (id INTEGER PRIMARY KEY, session_id INTEGER, "
              "handle INTEGER NOT NULL, event_id, data, event_code, extra, "
              "record_id INTEGER, reserved1 INTEGER NOT NULL, reserved2 INTEGER NOT NULL, "
              "count INTEGER NOT NULL, received_at_ms INTEGER NOT NULL, batch_id INTEGER)") &&
          Execute("CREATE INDEX events_unposted ON events(session_id) WHERE batch_id IS NULL") &&
          sqlite3_prepare_v2(db_,
                             "INSERT INTO events (session_id, handle, event_id, data, "
                             "event_code, extra, record_id, reserved1, reserved2, count, "
                             "received_at_ms) VALUES (1, ?1, ?2, ?3, ?4, ?5, NULL, 0, 0, 1, ?6)",
                             -1, &insert_, nullptr) == SQLITE_OK;
  }
  PlainDatabase(const PlainDatabase&) = delete;
  PlainDatabase& operator=(const PlainDatabase&) = delete;
  ~PlainDatabase() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }

  bool ok() const { return ok_; }

  bool Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool Insert(std::int64_t nowMs) {
    sqlite3_bind_int64(insert_, 1, 1);
    sqlite3_bind_text(insert_, 2, "backup.start", -1, SQLITE_STATIC);
    sqlite3_bind_null(insert_, 3);
    sqlite3_bind_text(insert_, 4, "ok", -1, SQLITE_STATIC);
    sqlite3_bind_null(insert_, 5);
    sqlite3_bind_int64(insert_, 6, nowMs);
    const bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  bool ok_ = false;
};

// Plain autocommit inserts, `rows` of them, on one thread; rows/s, or 0 on failure.
double AutocommitRate(const std::string& name, int rows) {
  PlainDatabase db(name);
  if (!db.ok()) return 0;
  const auto start = Clock::now();
  for (int i = 0; i < rows; ++i) {
    if (!db.Insert(NowMs())) return 0;
  }
  return rows / bench::Seconds(Clock::now() - start);
}

// Arguments: callers, and the bound on rows per transaction.
void Store(benchmark::State& state) {
  const int callers = static_cast<int>(state.range(0));
  gndd_store::SetMaxRowsPerCommit(static_cast<std::size_t>(state.range(1)));
  static int runs = 0;  // a directory of its own for each run: repetitions start afresh
  const StatisticHandle handle =
      OpenStore("store-" + std::to_string(state.range(0)) + "-" + std::to_string(state.range(1)) +
                "-" + std::to_string(++runs));
  if (handle == 0) {
    state.SkipWithError("the store did not open");
    return;
  }
  std::atomic<int> failures{0};
  for (auto _ : state) {
    const double plain = AutocommitRate("plain-beside-" + std::to_string(runs), kBaselineRows);
    const gndd_store::WriterStats before = gndd_store::GetWriterStats();
    std::latch go(1);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
      threads.emplace_back([&] {
        go.wait();
        for (int i = 0; i < kStoreRows / callers; ++i) {
          if (Record(handle) != gndd_store::kRecorded) failures.fetch_add(1);
        }
      });
    }
    const auto start = Clock::now();
    go.count_down();
    for (auto& thread : threads) thread.join();
    const double seconds = bench::Seconds(Clock::now() - start);
    const gndd_store::WriterStats after = gndd_store::GetWriterStats();

    state.SetIterationTime(seconds);
    const auto rows = static_cast<double>(kStoreRows / callers * callers);
    state.counters["rows_per_s"] = rows / seconds;
    state.counters["plain_rows_per_s"] = plain;
    state.counters["rows_per_commit"] =
        static_cast<double>(after.rows - before.rows) /
        static_cast<double>(after.transactions - before.transactions);
  }
  gndd_store::SetMaxRowsPerCommit(gndd_store::kDefaultMaxRowsPerCommit);
  if (failures.load() != 0) state.SkipWithError("some rows were not recorded");
}

// One thread inserting `rows` rows, `perTransaction` to a transaction (1: autocommit).
void Plain(benchmark::State& state, int rows, int perTransaction, const std::string& name) {
  PlainDatabase db(name);
  if (!db.ok()) {
    state.SkipWithError("could not set up the database");
    return;
  }
  bool failed = false;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < rows; i += perTransaction) {
      if (perTransaction > 1) failed |= !db.Execute("BEGIN IMMEDIATE");
      for (int j = 0; j < perTransaction; ++j) failed |= !db.Insert(NowMs());
      if (perTransaction > 1) failed |= !db.Execute("COMMIT");
    }
    const double seconds = bench::Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    state.counters["rows_per_s"] = rows / seconds;
  }
  if (failed) state.SkipWithError("an insert failed");
}

void PlainAutocommit(benchmark::State& state) {
  Plain(state, kAutocommitRows, 1, "plain-autocommit");
}

void PlainTransactions(benchmark::State& state) {
  Plain(state, kTransactionRows, kRowsPerTransaction, "plain-transactions");
}

// How much of its caller's stack one EventCount with a device record takes.
void RecordWithDevice(void* handle) {
  DevInfoRecord record{};
  record.imei = "358240051111110";
  record.detail2 = "Pixel 8";
  gndd::EventCount(*static_cast<StatisticHandle*>(handle), "backup.start", nullptr, &record, 0,
                   "ok", 0, nullptr, 1);
}

void CallerStackUse(benchmark::State& state) {
  StatisticHandle handle = OpenStore("stack");
  std::size_t used = 0;
  for (auto _ : state) used = bench::StackUsedBy(kProbeStackBytes, &RecordWithDevice, &handle);
  state.counters["used_kib"] = static_cast<double>(used) / 1024;
  state.counters["stack_kib"] = static_cast<double>(kProbeStackBytes) / 1024;
}

constexpr auto kGrouped = static_cast<std::int64_t>(gndd_store::kDefaultMaxRowsPerCommit);
BENCHMARK(Store)
    ->Name("store/event_count")
    ->Args({1, kGrouped})
    ->Args({8, kGrouped})
    ->Args({8, 1})
    ->Args({64, kGrouped})
    ->Args({256, kGrouped})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(PlainAutocommit)->Name("store/plain_autocommit")->UseManualTime()->Iterations(1);
BENCHMARK(PlainTransactions)->Name("store/plain_1000_per_txn")->UseManualTime()->Iterations(1);

// What the commit alone allows: one thread, no callers to wait for, `range(0)` rows per
// transaction, with the autocommit baseline run just before.
void PlainGroups(benchmark::State& state) {
  const int perTransaction = static_cast<int>(state.range(0));
  const double plain =
      AutocommitRate("plain-beside-groups-" + std::to_string(perTransaction), kBaselineRows);
  Plain(state, kTransactionRows / 10, perTransaction,
        "plain-groups-" + std::to_string(perTransaction));
  state.counters["plain_rows_per_s"] = plain;
}
BENCHMARK(PlainGroups)
    ->Name("store/plain_rows_per_txn")
    ->Arg(4)
    ->Arg(32)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(CallerStackUse)->Name("store/caller_stack_use")->Iterations(1);

// The median of the repeated runs of the store with `callers` callers (`limit` rows per
// commit at most).
std::string StoreRun(int callers, std::int64_t limit = kGrouped) {
  return "store/event_count/" + std::to_string(callers) + "/" + std::to_string(limit) + "_median";
}

void Compare() {
  const char* baseline =
      "plain SQLite autocommit inserts (WAL, synchronous NORMAL), 1 thread, run just before";
  struct Row {
    int callers;
    double target;
    const char* limit;
  };
  const Row rows[] = {
      {1, 0.9,
       "A lone caller commits its own row on its own thread (no transaction for a single "
       "statement); on top of SQLite's insert, the row's copy, the UTF-8 checks of its texts, "
       "two short locks and one lstat() of the database's path."},
      {8, 3,
       "Groups of about 4-8 rows: each caller has one row outstanding, so a group never holds "
       "more than the callers; waiters spin through a commit instead of sleeping."},
      {64, 10,
       "Groups of ~60 rows in multi-row INSERTs; most waiters sleep (only half the cores "
       "spin), so each group costs one futex wake-up of its callers."},
      {256, 10,
       "As with 64 callers; groups are larger, and the wake-up of a group's sleeping callers "
       "(in the kernel, on the leader's thread after it has handed over) grows with it."}};
  for (const Row& row : rows) {
    const std::string run = StoreRun(row.callers);
    bench::AddComparison({"Store, EventCount rows/s from " + std::to_string(row.callers) +
                              (row.callers == 1 ? " thread" : " threads") +
                              " (each returns once committed)",
                          {run, "rows_per_s"},
                          baseline,
                          {run, "plain_rows_per_s"},
                          "/s",
                          {bench::Goal::kRatioAtLeast, row.target},
                          row.limit});
    bench::AddComparison({"Store, rows per commit with " + std::to_string(row.callers) +
                              (row.callers == 1 ? " thread" : " threads"),
                          {run, "rows_per_commit"},
                          "one row per commit",
                          {StoreRun(8, 1), "rows_per_commit"},
                          "",
                          {},
                          "Callers queued behind the leader when it takes its group."});
  }
  for (const int rows : {4, 32}) {
    const std::string run = "store/plain_rows_per_txn/" + std::to_string(rows) + "_median";
    bench::AddComparison({"Plain SQLite, " + std::to_string(rows) +
                              " rows per transaction, 1 thread (what groups of that size allow)",
                          {run, "rows_per_s"},
                          baseline,
                          {run, "plain_rows_per_s"},
                          "/s",
                          {},
                          "The bound for group commit with groups of this size: SQLite's own "
                          "begin, inserts and commit, with no callers to wait for."});
  }
  bench::AddComparison({"Store, EventCount rows/s from 8 threads, one row per commit",
                        {StoreRun(8, 1), "rows_per_s"},
                        baseline,
                        {StoreRun(8, 1), "plain_rows_per_s"},
                        "/s",
                        {},
                        "One commit per row, handed from caller to caller."});
  bench::AddComparison({"Store, EventCount rows/s from 64 threads",
                        {StoreRun(64), "rows_per_s"},
                        "plain SQLite, 1,000 rows per transaction, 1 thread",
                        {"store/plain_1000_per_txn", "rows_per_s"},
                        "/s",
                        {},
                        "The bound of group commit: the same inserts, with commits shared "
                        "1,000 ways and no callers to wait for."});
  bench::AddComparison({"Store, caller's stack used by one EventCount (with a record)",
                        {"store/caller_stack_use", "used_kib"},
                        "the probe thread's stack",
                        {"store/caller_stack_use", "stack_kib"},
                        "KiB",
                        {},
                        "The row is copied on the caller; a caller that leads its group runs "
                        "SQLite's insert and commit on its own stack."});
}

}  // namespace

int main(int argc, char** argv) {
  ScratchDirs::Get();  // before any store opens: see ScratchDirs
  gndd_store::SetDiagnosticSink(nullptr);
  Compare();
  return bench::Main(argc, argv);
}
