// Opening a store of 100 MB: what the store reads before it writes (whose the database is,
// through its log too), the check for damage it makes before its first row (bounded, against
// SQLite's quick_check of the whole), Init end to end; and a reader that leaves nothing
// beside the store, against SQLite's plain read-only open, which would write the "-shm".
// Every run starts a fresh connection on files the system has cached: the figures are those
// of a warm cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/schema.h"
#include "common/sqlite.h"
#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/layout.h"
#include "gndd_store/store_reader.h"
#include "library/record/database_files.h"
#include "library/record/integrity_probe.h"
#include "numora/host/statistics_library.h"
#include "support/report.h"
#include "support/samples.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

// 25,600 pages of 4 KiB.
constexpr std::int64_t kLargePages = 100ll * 1024 * 1024 / 4096;
// A store just at the limit of the whole check.
constexpr auto kAtLimitPages = static_cast<std::int64_t>(gndd_store::kWholeCheckPagesAtFirst);
// With seven runs the median is the fourth fastest, a time really measured, and up to three slow
// runs cannot move it past the others.
constexpr int kRepetitions = 7;
constexpr char kAppKey[] = "7b384796013c276921a50180c45d0662afd3d93f3385db9b";

// One folder per process, with the process id in its name so that two runs at once do not share
// files. Every store of this benchmark lies in a subfolder of it.
class Scratch {
 public:
  static Scratch& Get() {
    // Built on the first call and destroyed at exit, in reverse order of construction. That order
    // is what main's early call relies on.
    static Scratch scratch;
    return scratch;
  }
  // Returns an empty folder: whatever an earlier use left under the name is deleted first. It must
  // not be given the name of a store still in use.
  fs::path Make(const std::string& name) {
    const fs::path dir = root_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }
  const fs::path& root() const { return root_; }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

 private:
  Scratch()
      : root_(fs::temp_directory_path() / ("numora-bench-open-" + std::to_string(::getpid()))) {}
  ~Scratch() {
    // Taking the error code keeps a failed removal from throwing out of a destructor at exit.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
};

// A store made as the library makes one, then filled with events (a third of them posted)
// until its file has about `pages` pages (4 KiB), never more; closed, so that the file alone
// holds it.
bool MakeStore(const fs::path& dir, std::int64_t pages) {
  // The schema and the first rows go in as one transaction. The switch to WAL comes after COMMIT
  // because SQLite cannot change into that mode inside a transaction. The conditions run in order
  // and stop at the first failure.
  gndd_store::sqlite::Database db;
  std::string reason;
  if (db.Open(gndd_store::DatabasePath(dir), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) !=
          SQLITE_OK ||
      db.Execute("BEGIN") != SQLITE_OK ||
      !gndd_store::schema::Create(db, gndd_store::NewStoreId(), 0, reason) ||
      db.Execute("INSERT INTO sessions VALUES (1, 1, 1, 0, 'dir', 0, '0123456789abcdef', '1.0', "
                 "0, 0, 'c', 'en-US', 255, '');"
                 "INSERT INTO batches VALUES (1, 1, 'batch-00000001-0000000000000000.ndjson', "
                 "1, 0); COMMIT") != SQLITE_OK ||
      db.Execute("PRAGMA journal_mode = WAL") != SQLITE_OK) {
    return false;
  }
  // 500 rows take about 10 pages.
  const int rows = pages > 100'000 ? 20'000 : 500;
  // The recursive query counts x from 1 to `rows` and inserts one event for each. Every third x
  // gets batch 1, the row inserted above, which makes 166 of 500 events posted; the others get
  // NULL. The random data makes the rows differ.
  const std::string fill =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
      std::to_string(rows) +
      ") INSERT INTO events (session_id, handle, event_id, data, event_code, extra, record_id, "
      "reserved1, reserved2, count, received_at_ms, batch_id) SELECT 1, 1, 'home.open', "
      "hex(randomblob(12)), 'ok', NULL, NULL, 0, 0, 1, x, CASE WHEN x % 3 = 0 THEN 1 END FROM n";
  // Stopping 16 pages short leaves room for the last round: for 25,600 pages the loop goes on
  // below 25,584, and a round of about 10 pages from there still ends under the limit. For the
  // small store this matters, as passing the limit would change which check it gets.
  for (std::int64_t now = 0; now < pages - (rows == 500 ? 16 : 0);) {
    if (db.Execute(fill.c_str()) != SQLITE_OK ||
        !gndd_store::sqlite::QueryInt(db, "PRAGMA page_count", now)) {
      return false;
    }
  }
  // Closing the last connection of a WAL database moves its log into the file, which is why
  // TheStores can copy that one file and have the whole store.
  return true;
}

// The 100 MB store as files: alone; with a log holding its last commit and the log's index;
// with that log and no index. And the store at the whole check's limit.
struct Stores {
  // Folders, not database files; DatabasePath turns one into the file. `ok` stays false until all
  // four are ready, and the benchmarks look at it before they use a path.
  fs::path alone, withLog, logWithoutIndex, atLimit;
  bool ok = false;
};

// Leaves a store as if its writer had gone away without tidying up: one commit in the "-wal", with
// the "-shm" beside it. It calls SQLite directly for two settings that change what closing does.
void CommitIntoTheLog(const fs::path& dir) {
  sqlite3* db = nullptr;
  sqlite3_open(gndd_store::DatabasePath(dir).c_str(), &db);
  sqlite3_exec(db, "UPDATE store_identity SET marked_at_ms = 1", nullptr, nullptr, nullptr);
  // The last connection to close would normally copy the log into the database and delete both
  // files. The first setting keeps the files and the second prevents the copying; both must be
  // made before sqlite3_close.
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
}

const Stores& TheStores() {
  // Built once, on the first call, and shared by the benchmarks after that. The call comes before
  // any clock starts, so making the stores is not in a figure.
  static const Stores stores = [] {
    Stores made;
    Scratch& scratch = Scratch::Get();
    made.alone = scratch.Make("alone");
    made.atLimit = scratch.Make("at-limit");
    if (!MakeStore(made.alone, kLargePages) || !MakeStore(made.atLimit, kAtLimitPages)) {
      return made;
    }
    // Both copies are taken from the finished store and get their own commit, so `alone` keeps
    // having no log. Comparing the pointer tells which of the two folders is being made.
    for (fs::path* dir : {&made.withLog, &made.logWithoutIndex}) {
      *dir = scratch.Make(dir == &made.withLog ? "with-log" : "log-without-index");
      fs::copy_file(gndd_store::DatabasePath(made.alone), gndd_store::DatabasePath(*dir));
      CommitIntoTheLog(*dir);
    }
    // The log stays but its index goes, the state in which a reader has to work from a private
    // copy.
    fs::remove(gndd_store::DatabasePath(made.logWithoutIndex).string() + "-shm");
    made.ok = true;
    return made;
  }();
  return stores;
}

// Runs `body` (which returns false on a failure) timed, once per iteration.
template <class Body>
void Timed(benchmark::State& state, Body body) {
  // A store that could not be made skips the benchmark with a message instead of timing failed
  // opens.
  if (!TheStores().ok) {
    state.SkipWithError("the stores could not be made");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    // Connections and readers local to the body are destroyed before it returns, so the time
    // covers their closing as well as their opening.
    const bool ok = body();
    state.SetIterationTime(bench::Seconds(Clock::now() - start));
    if (!ok) {
      state.SkipWithError("the step failed");
      return;
    }
  }
}

// FindDamage on a fresh connection of the store's kind; only the check is timed.
void Check(benchmark::State& state, const fs::path& dir) {
  // Check does not go through Timed, because there the opening and closing of the connection would
  // be part of the figure.
  if (!TheStores().ok) {
    state.SkipWithError("the stores could not be made");
    return;
  }
  for (auto _ : state) {
    gndd_store::sqlite::Database db;
    db.Open(gndd_store::DatabasePath(dir), SQLITE_OPEN_READWRITE);
    const auto start = Clock::now();
    // An empty text means no damage was found; otherwise the text itself becomes the benchmark's
    // error.
    const std::string damage = gndd_store::FindDamage(db);
    state.SetIterationTime(bench::Seconds(Clock::now() - start));
    if (!damage.empty()) state.SkipWithError(damage.c_str());
  }
}

// The same call on two stores: the number of pages decides how FindDamage looks. The large store
// gets the bounded check, and the one at the limit is checked whole.
void BoundedCheck(benchmark::State& state) { Check(state, TheStores().alone); }
void WholeCheckAtLimit(benchmark::State& state) { Check(state, TheStores().atLimit); }

// The time includes opening and closing the connection, which BoundedCheck leaves out; against a
// check of 25,600 pages that part is small.
void QuickCheckWhole(benchmark::State& state) {
  Timed(state, [] {
    gndd_store::sqlite::Database db;
    db.Open(gndd_store::DatabasePath(TheStores().alone), SQLITE_OPEN_READWRITE);
    return db.Execute("PRAGMA quick_check") == SQLITE_OK;
  });
}

void PlainOpen(benchmark::State& state) {
  Timed(state, [] {
    gndd_store::sqlite::Database db;
    // sqlite3_open does not read the database by itself. Counting the schema's entries forces the
    // first real read, so the figure is that of a usable connection.
    std::int64_t tables = 0;
    return db.Open(gndd_store::DatabasePath(TheStores().alone), SQLITE_OPEN_READWRITE) ==
               SQLITE_OK &&
           gndd_store::sqlite::QueryInt(db, "SELECT count(*) FROM sqlite_schema", tables);
  });
}

void Inspect(benchmark::State& state, const fs::path& dir) {
  Timed(state, [&] {
    // Any verdict other than kOurs fails the run, so a quick refusal of the file cannot pass for a
    // good time.
    return gndd_store::InspectDatabase(gndd_store::DatabasePath(dir).string()).kind ==
           gndd_store::DatabaseVerdict::Kind::kOurs;
  });
}

// The two differ in whether a log lies beside the file. The paths are taken before Timed has
// looked at `ok`, which does no harm as the body is not run when the stores are missing.
void InspectAlone(benchmark::State& state) { Inspect(state, TheStores().alone); }
void InspectWithLog(benchmark::State& state) { Inspect(state, TheStores().withLog); }

// Init of a copy of the store, the copy made before the clock starts.
void InitEndToEnd(benchmark::State& state) {
  if (!TheStores().ok) {
    state.SkipWithError("the stores could not be made");
    return;
  }
  // Static because each repetition calls this function afresh. A local count would name every
  // folder "init-1", and Make would delete the folder of a store that an earlier repetition had
  // opened. Seven repetitions give init-1 to init-7.
  static int runs = 0;
  for (auto _ : state) {
    const fs::path dir = Scratch::Get().Make("init-" + std::to_string(++runs));
    // Init writes into the store it opens, so each run gets a new copy and `alone` stays as it was
    // for the other benchmarks. The copy and the path's conversion are done before the clock
    // starts.
    fs::copy_file(gndd_store::DatabasePath(TheStores().alone), gndd_store::DatabasePath(dir));
    const std::u16string text = dir.u16string();
    const auto start = Clock::now();
    const StatisticHandle handle =
        gndd::Init(text.c_str(), 0, kAppKey, "1.0", 0, 0, "bench", "en-US", 255, "");
    state.SetIterationTime(bench::Seconds(Clock::now() - start));
    // A handle of 0 means that Init did not open the store.
    if (handle == 0) {
      state.SkipWithError("Init refused the store");
      return;
    }
  }
}

// A reader's open and its first query.
void Reader(benchmark::State& state, const fs::path& dir) {
  Timed(state, [&] {
    std::string reason;
    const auto reader = gndd_store::StoreReader::Open(dir, reason);
    // MakeStore inserts exactly one session, so any other number means that the reader did not see
    // the store's content.
    return reader != nullptr && reader->Sessions().size() == 1;
  });
}

// One function over three states of the files, each leading the reader another way: the file alone
// is read as immutable, a log with its index through a read-only index, and a log without one from
// a private copy.
void ReaderFileAlone(benchmark::State& state) { Reader(state, TheStores().alone); }
void ReaderThroughLog(benchmark::State& state) { Reader(state, TheStores().withLog); }
void ReaderPrivateCopy(benchmark::State& state) { Reader(state, TheStores().logWithoutIndex); }

// SQLite's plain read-only open of the same files, and the same first query: it takes up
// the "-shm" as its own and writes it.
void PlainReadOnly(benchmark::State& state) {
  // Runs on the store with a log and its index, the same files as ReaderThroughLog, and asks for
  // the same single session.
  Timed(state, [] {
    gndd_store::sqlite::Database db;
    std::int64_t sessions = 0;
    return db.Open(gndd_store::DatabasePath(TheStores().withLog), SQLITE_OPEN_READONLY) ==
               SQLITE_OK &&
           gndd_store::sqlite::QueryInt(db, "SELECT count(*) FROM sessions", sessions) &&
           sessions == 1;
  });
}

// One iteration per repetition, so each measured time is that of one fresh open and not an average
// over several. As aggregates alone are reported, the comparisons have to ask for the median by
// name.
#define OPEN_BENCHMARK(function, name) \
  BENCHMARK(function)                  \
      ->Name(name)                     \
      ->UseManualTime()                \
      ->Iterations(1)                  \
      ->Repetitions(kRepetitions)      \
      ->ReportAggregatesOnly(true)

OPEN_BENCHMARK(BoundedCheck, "open/bounded_check_100mb");
OPEN_BENCHMARK(QuickCheckWhole, "open/quick_check_100mb");
OPEN_BENCHMARK(WholeCheckAtLimit, "open/whole_check_1mb");
OPEN_BENCHMARK(PlainOpen, "open/plain_open_100mb");
OPEN_BENCHMARK(InspectAlone, "open/inspect_100mb");
OPEN_BENCHMARK(InspectWithLog, "open/inspect_with_log_100mb");
OPEN_BENCHMARK(InitEndToEnd, "open/init_100mb");
OPEN_BENCHMARK(ReaderFileAlone, "read/file_alone_100mb");
OPEN_BENCHMARK(ReaderThroughLog, "read/through_log_100mb");
OPEN_BENCHMARK(ReaderPrivateCopy, "read/private_copy_100mb");
// Registered last because it writes the "-shm" of the store with a log, which InspectWithLog and
// ReaderThroughLog also use.
OPEN_BENCHMARK(PlainReadOnly, "read/plain_read_only_100mb");

// The name under which the library reports the median of the repetitions: "open/init_100mb"
// becomes "open/init_100mb_median".
std::string Median(const char* name) { return std::string(name) + "_median"; }

// Pairs each figure with its baseline by benchmark name, so the names here must match those
// registered above.
void Compare() {
  const char* plainOpen = "SQLite's plain open and first read of the same file";
  // The goal is on the figure itself, not on its ratio to the baseline: at most 5,000,000 ns,
  // which is 5 ms.
  bench::AddComparison(
      {"The check for damage at open, 100 MB store (every tree above its leaves, and its right "
       "edge)",
       {Median("open/bounded_check_100mb")},
       "SQLite's quick_check of the whole store",
       {Median("open/quick_check_100mb")},
       "ns",
       {bench::Goal::kFigureAtMost, 5e6},
       "The interior pages (about 1 in 300) and one path down each tree, read through SQLite's "
       "own file handle (about 90 reads for 100 MB); the leaves are left to SQLite's checks as "
       "statements meet them."});
  // The baseline here is the bounded check of the large store, not plain SQLite: the two sides of
  // the page limit are set against each other, under the same goal of 5 ms.
  bench::AddComparison(
      {"The check for damage at open, 1 MiB store (at the limit of 256 pages: quick_check of "
       "the whole)",
       {Median("open/whole_check_1mb")},
       "the bounded check of the 100 MB store",
       {Median("open/bounded_check_100mb")},
       "ns",
       {bench::Goal::kFigureAtMost, 5e6},
       "quick_check reads and checks every page: the limit is where it stays within the same few "
       "ms."});
  bench::AddComparison(
      {"Whose the database is, 100 MB store, file alone (version, tables, their definitions, "
       "the store's id)",
       {Median("open/inspect_100mb")},
       plainOpen,
       {Median("open/plain_open_100mb")},
       "ns",
       {},
       "An immutable open of the file (no lock, no file made) and one read transaction."});
  bench::AddComparison({"Whose the database is, 100 MB store with its last commit in its log",
                        {Median("open/inspect_with_log_100mb")},
                        plainOpen,
                        {Median("open/plain_open_100mb")},
                        "ns",
                        {},
                        "The file alone, then the database through its log with a read-only index "
                        "(readonly_shm): two opens, and the log read into memory."});
  bench::AddComparison(
      {"Init of a 100 MB store, end to end",
       {Median("open/init_100mb")},
       plainOpen,
       {Median("open/plain_open_100mb")},
       "ns",
       {},
       "The looks above, the folder lock, the bounded check, the store's id written into the "
       "log, the outbox's recovery (a flushed commit) and the session's row."});
  // This and the next two comparisons share one baseline, the plain read-only open of the store
  // with a log, so the three ways of reading can also be compared with one another.
  bench::AddComparison(
      {"A reader of a 100 MB store without a log (immutable): open and first query",
       {Median("read/file_alone_100mb")},
       "SQLite's plain read-only open of the store with a log, and the same query",
       {Median("read/plain_read_only_100mb")},
       "ns",
       {},
       "No lock and no other file: the file is read as it is."});
  bench::AddComparison(
      {"A reader of a 100 MB store with a log and its index (readonly_shm): open and first "
       "query",
       {Median("read/through_log_100mb")},
       "SQLite's plain read-only open, which takes up and writes the -shm",
       {Median("read/plain_read_only_100mb")},
       "ns",
       {},
       "The log read into the reader's own index in memory, as no process has the store open."});
  bench::AddComparison(
      {"A reader of a 100 MB store with a log and no index (a private copy): open and first "
       "query",
       {Median("read/private_copy_100mb")},
       "SQLite's plain read-only open, which would create the -shm",
       {Median("read/plain_read_only_100mb")},
       "ns",
       {},
       "Copying the database and its log to a private folder: SQLite has no mode that reads a "
       "log without creating its index."});
}

}  // namespace

int main(int argc, char** argv) {
  Scratch::Get();  // before any store opens: removed only after the library's stores
  // Drops the library's diagnostic lines; failures show through the benchmarks' own error
  // messages.
  gndd_store::SetDiagnosticSink([](const char*) {});
  Compare();
  return bench::Main(argc, argv);
}
