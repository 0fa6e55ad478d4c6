// The SQLite store: EventCount rows/s from 1 to 256 concurrent callers, each call returning
// only once its own row is committed, against plain SQLite autocommit with the store's own
// schema and pragmas, and against the bound: the same plain SQLite on one thread with the
// store's multi-row statements, as many rows to a transaction as the store's groups held.
// All three are measured in interleaved rounds in this process; then the size of the store's
// log over a run of a million rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/tuning.h"
#include "numora/host/statistics_library.h"
#include "support/process_stats.h"
#include "support/report.h"
#include "support/samples.h"
#include "support/stack_paint.h"
#include "support/store_bound.h"

namespace {

using bench::Clock;

// Divides evenly among the caller counts that use it: 8,000, 1,000 and 250 rows each for 8, 64 and
// 256 callers.
constexpr int kStoreRows = 64000;  // split among the callers
// Fewer rows than kStoreRows, since here a row bears a whole commit by itself.
constexpr int kLoneRows = 40000;   // autocommit, and the store with one caller
constexpr int kRounds = 5;         // NUMORA_BENCH_STORE_ROUNDS changes it
// The numbers become part of the counter names, such as "store_64", both where they are written
// and in Compare(), so the two stay in step when this list changes.
constexpr int kCallers[] = {1, 8, 64, 256};
constexpr int kBoundSizes[] = {1, 4, 16, 32, 64, 256};
constexpr int kBoundRounds = 3;
constexpr int kLogRunRows = 1000000;
// 1,000,000 rows don't divide evenly by 256: a caller records 3,906, which makes 999,936 in all.
constexpr int kLogRunCallers = 256;
constexpr std::size_t kProbeStackBytes = 256 * 1024;
constexpr char kAppKey[] = "7b384796013c276921a50180c45d0662afd3d93f3385db9b";

// Directories for the stores and databases, removed at exit. Created before the first
// store is opened, so that it is removed only after the library has closed its stores.
class ScratchDirs {
 public:
  // A function-local static is built on the first call and destroyed in reverse order of
  // construction. main() therefore calls this first: statics built later, once a store is opened,
  // are destroyed before the directories go.
  static ScratchDirs& Get() {
    static ScratchDirs dirs;
    return dirs;
  }

  // Empties a directory left under the same name, so a store or database starts without old rows.
  // Asking twice for one name deletes what the first call's user wrote there, which is why callers
  // put the round and the size into the name.
  std::filesystem::path Make(const std::string& name) {
    const std::filesystem::path dir = root_ / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }

  // A copy would remove the directories in its own destructor while the original still uses them.
  ScratchDirs(const ScratchDirs&) = delete;
  ScratchDirs& operator=(const ScratchDirs&) = delete;

 private:
  ScratchDirs()
      : root_(std::filesystem::temp_directory_path() /
              ("numora-bench-store-" + std::to_string(::getpid()))) {}
  ~ScratchDirs() {
    // The error_code form doesn't throw, as an exception leaving a destructor would end the
    // process.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_;
};

StatisticHandle OpenStore(const std::string& name) {
  // Held in a variable so that the pointer from c_str() stays valid through the call to Init.
  const std::u16string dir = ScratchDirs::Get().Make(name).u16string();
  return gndd::Init(dir.c_str(), 0, kAppKey, "1.0.0.0", 0, 0, "bench", "en-US", 255, "");
}

// The smallest event the store benchmarks write: no device record and no optional texts. RunStore
// compares the result with kRecorded and counts anything else as a failure.
int Record(StatisticHandle handle) {
  return gndd::EventCount(handle, "backup.start", nullptr, nullptr, 0, "ok", 0, nullptr, 1);
}

// The store with `callers` callers sharing `rows` rows, each call returning once committed:
// rows/s and rows per commit.
struct StoreFigures {
  double rowsPerSecond = 0;
  double rowsPerCommit = 0;
  double commitShare = 0;  // of the wall time, inside the groups' commits
  double cpuPerRow = 0;    // the process's CPU time, in µs a row
  double switchesPerRow = 0;
  bool failed = false;
};

// Measures one run from differences: the writer's statistics, CPU time and context switches are
// read before and after. These belong to the whole process, not to the handle, so no other store
// may be written to during a run. The rows are divided among the callers in whole numbers, and any
// remainder is not sent.
StoreFigures RunStore(StatisticHandle handle, int callers, int rows) {
  StoreFigures figures;
  std::atomic<int> failures{0};
  const gndd_store::WriterStats before = gndd_store::GetWriterStats();
  // Holds the callers back until all the threads have been created, so that they begin together
  // and creating them is not in the wall time.
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c) {
    threads.emplace_back([&] {
      go.wait();
      // Whole-number division: 64,000 rows and 256 callers give 250 turns per thread.
      for (int i = 0; i < rows / callers; ++i) {
        if (Record(handle) != gndd_store::kRecorded) failures.fetch_add(1);
      }
    });
  }
  const double cpuBefore = bench::ProcessCpuSeconds();
  const double switchesBefore = bench::ProcessContextSwitches();
  // Read last before the latch opens, so that the CPU and context-switch readings above don't
  // count as running time.
  const auto start = Clock::now();
  go.count_down();
  for (auto& thread : threads) thread.join();
  // Taken after the joins, so the time runs until the slowest caller has its last row back.
  const double seconds = bench::Seconds(Clock::now() - start);
  figures.cpuPerRow = (bench::ProcessCpuSeconds() - cpuBefore) * 1e6 / rows;
  figures.switchesPerRow = (bench::ProcessContextSwitches() - switchesBefore) / rows;
  const gndd_store::WriterStats after = gndd_store::GetWriterStats();
  // Multiplying the quotient back gives the rows really sent: 1,000,000 / 256 * 256 is 999,936.
  // Dividing the asked-for number by the time would overstate the rate.
  figures.rowsPerSecond = static_cast<double>(rows / callers * callers) / seconds;
  // Taken from the writer's own counts and not from the callers': 64,000 rows in 2,000
  // transactions are groups of 32.
  figures.rowsPerCommit = static_cast<double>(after.rows - before.rows) /
                          static_cast<double>(after.transactions - before.transactions);
  // Nanoseconds in commits become seconds and then a fraction of the wall time: 1.2e9 ns in a run
  // of 2 s is 0.6.
  figures.commitShare = static_cast<double>(after.commitNanos - before.commitNanos) / 1e9 / seconds;
  figures.failed = failures.load() != 0;
  return figures;
}

// Sorts its own copy, so the lists of the rounds keep their order. An even count averages the
// middle two, and an empty list gives 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Rounds() {
  const char* rounds = std::getenv("NUMORA_BENCH_STORE_ROUNDS");
  // At least one round is run: atoi gives 0 for text that isn't a number, and max raises that to
  // 1.
  return rounds != nullptr ? std::max(1, std::atoi(rounds)) : kRounds;
}

// NUMORA_BENCH_STORE_CALLERS (e.g. "8,64") runs only those numbers of callers, for a quick
// look; the table uses them all.
bool Chosen(int callers) {
  const char* chosen = std::getenv("NUMORA_BENCH_STORE_CALLERS");
  if (chosen == nullptr) return true;
  // Reads one number per turn and steps over the comma after it. For "8,64" and 64 callers, the
  // first turn reads 8 and stops at the comma, and the second reads 64 and matches. For 256
  // neither matches, and the end of the text gives false.
  for (char* end = nullptr;; chosen = end + 1) {
    if (std::strtol(chosen, &end, 10) == callers) return true;
    if (*end != ',') return false;
  }
}

// Rounds of, one after another: plain autocommit with the store's schema; then for each
// number of callers, the store, and right after it the bound at the mean group size that
// run reached. Every figure is the median over the rounds; so are the ratios printed per
// round on standard error, beside the figures.
void Rounds(benchmark::State& state) {
  const int rounds = Rounds();
  // Lists gain one entry per round. The ratios are kept beside the rates so that their medians
  // come from pairs measured close together.
  std::vector<double> autocommit;
  std::map<int, std::vector<double>> store, bound, group, ofAutocommit, ofBound, boundOfAuto;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // The round goes into the directory names, so a round starts on new files instead of those
      // its predecessor filled.
      const std::string tag = std::to_string(round);
      bench::StoreBound plain((ScratchDirs::Get().Make("autocommit-" + tag) / "plain.db").string());
      // 0 rows to a transaction asks for autocommit, where a row is its own transaction. This rate
      // is the base of the ratios for the rest of the round.
      const double auto1 = plain.Rate(kLoneRows, 0);
      if (auto1 == 0) failed = true;
      autocommit.push_back(auto1);
      std::fprintf(stderr, "round %d: autocommit %.0f rows/s\n", round + 1, auto1);
      for (const int callers : kCallers) {
        if (!Chosen(callers)) continue;
        const StatisticHandle handle = OpenStore("store-" + std::to_string(callers) + "-" + tag);
        // Init returned no store: the run is marked as failed and this number of callers is left
        // out, while the others still produce figures.
        if (handle == 0) {
          failed = true;
          continue;
        }
        const int rows = callers == 1 ? kLoneRows : kStoreRows;
        const StoreFigures figures = RunStore(handle, callers, rows);
        failed = failed || figures.failed;
        bench::StoreBound at(
            (ScratchDirs::Get().Make("bound-" + std::to_string(callers) + "-" + tag) / "plain.db")
                .string());
        // Has to follow the store's run, because it takes that run's mean group size: if the store
        // reached 31.5 rows a commit, the bound is measured at 31.5. A fixed size would compare
        // the store with a grouping it never had.
        const double boundRate = at.Rate(rows, figures.rowsPerCommit);
        if (boundRate == 0) failed = true;
        store[callers].push_back(figures.rowsPerSecond);
        bound[callers].push_back(boundRate);
        group[callers].push_back(figures.rowsPerCommit);
        ofAutocommit[callers].push_back(figures.rowsPerSecond / auto1);
        ofBound[callers].push_back(figures.rowsPerSecond / boundRate);
        boundOfAuto[callers].push_back(boundRate / auto1);
        // The time in commits per row is the share of the wall time divided by the rate: 0.6 at
        // 100,000 rows/s is 6 us. The bound's figure is its whole time per row, 1e6 divided by its
        // rate.
        std::fprintf(stderr,
                     "round %d: %3d callers: store %.0f rows/s (%.2fx autocommit), groups of "
                     "%.1f; bound %.0f rows/s (%.2fx autocommit); store/bound %.2f; %.0f%% of "
                     "the time in commits, %.2f us a row there against %.2f us in the bound; CPU "
                     "%.1f us and "
                     "%.1f context switches a row\n",
                     round + 1, callers, figures.rowsPerSecond, figures.rowsPerSecond / auto1,
                     figures.rowsPerCommit, boundRate, boundRate / auto1,
                     figures.rowsPerSecond / boundRate, 100 * figures.commitShare,
                     1e6 * figures.commitShare / figures.rowsPerSecond, 1e6 / boundRate,
                     figures.cpuPerRow, figures.switchesPerRow);
      }
    }
    // The run is timed by hand inside RunStore and Rate, and manual time still needs a value, so a
    // constant is set.
    state.SetIterationTime(1);
  }
  state.counters["autocommit"] = Median(autocommit);
  for (const int callers : kCallers) {
    // Callers left out by the environment variable get no counters, rather than zeros that would
    // look like measurements.
    if (!Chosen(callers)) continue;
    const std::string c = std::to_string(callers);
    state.counters["store_" + c] = Median(store[callers]);
    state.counters["bound_" + c] = Median(bound[callers]);
    state.counters["group_" + c] = Median(group[callers]);
    std::fprintf(stderr,
                 "median of %d rounds, %3d callers: store %.2fx autocommit, bound %.2fx "
                 "autocommit at groups of %.1f, store/bound %.2f\n",
                 rounds, callers, Median(ofAutocommit[callers]), Median(boundOfAuto[callers]),
                 Median(group[callers]), Median(ofBound[callers]));
  }
  // Raised after the counters and the printed medians, so the figures of the rounds that worked
  // can still be read.
  if (failed) state.SkipWithError("a store call or a plain insert failed");
}

// The bound for each group size: plain SQLite with the store's statements, k rows to a
// transaction, against autocommit, in rounds (the median of each ratio).
void BoundTable(benchmark::State& state) {
  // Keyed by rows to a transaction. What is stored is the ratio to the same round's autocommit, so
  // drift between rounds largely cancels out.
  std::map<int, std::vector<double>> ratios;
  for (auto _ : state) {
    for (int round = 0; round < kBoundRounds; ++round) {
      const std::string tag = std::to_string(round);
      bench::StoreBound plain(
          (ScratchDirs::Get().Make("table-autocommit-" + tag) / "plain.db").string());
      const double autocommit = plain.Rate(kLoneRows, 0);
      for (const int k : kBoundSizes) {
        bench::StoreBound at(
            (ScratchDirs::Get().Make("table-" + std::to_string(k) + "-" + tag) / "plain.db")
                .string());
        // Small groups commit more often per row and so get fewer rows: at 4 rows a transaction,
        // 40,000 rows are 10,000 commits, while 64,000 rows at 64 are 1,000.
        ratios[k].push_back(at.Rate(k < 16 ? kLoneRows : kStoreRows, k) / autocommit);
      }
    }
    state.SetIterationTime(1);
  }
  for (const int k : kBoundSizes) {
    const double median = Median(ratios[k]);
    state.counters["bound_" + std::to_string(k)] = median;
    std::fprintf(stderr, "bound at %d rows a transaction: %.2fx autocommit\n", k, median);
  }
  // The ratios already have autocommit divided out, so their baseline in Compare() is this
  // constant.
  state.counters["one"] = 1;
}

// The size of the store's log, sampled every millisecond while 256 callers commit
// kLogRunRows rows: it stays bounded, however long the run.
void LogOverLongRun(benchmark::State& state) {
  // Opens the store itself instead of through OpenStore, because the path is needed below to find
  // the log and the database, and calling Make again for it would delete them.
  const std::filesystem::path dir = ScratchDirs::Get().Make("log-run");
  const std::u16string dirText = dir.u16string();
  const StatisticHandle handle =
      gndd::Init(dirText.c_str(), 0, kAppKey, "1.0.0.0", 0, 0, "bench", "en-US", 255, "");
  if (handle == 0) {
    state.SkipWithError("the store did not open");
    return;
  }
  // SQLite keeps its write-ahead log beside the database, under the same name with "-wal" added.
  const std::filesystem::path log = dir / "gndd-statistics.db-wal";
  // The log header's checkpoint sequence: how often the log started over.
  const auto restarts = [&] {
    // The sequence is the big-endian number in bytes 12 to 15 of the log, so bytes 0, 0, 1, 2 read
    // as 258. The buffer starts zeroed, so a log that isn't there yet reads as 0. The top byte is
    // widened to unsigned before its shift, as a value of 128 or more would reach the sign bit of
    // an int.
    std::ifstream file(log, std::ios::binary);
    unsigned char header[16] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return static_cast<std::uint32_t>(header[12]) << 24 | header[13] << 16 | header[14] << 8 |
           header[15];
  };
  for (auto _ : state) {
    // The sequence belongs to the file and need not be 0 when the run starts, so the cycles are
    // counted as a difference.
    const std::uint32_t restartsBefore = restarts();
    std::atomic<bool> stop{false};
    // peak and samples need no lock: the sampler alone touches them while it runs, and this thread
    // reads them after the join.
    std::uintmax_t peak = 0;
    std::vector<double> samples;
    std::thread sampler([&] {
      while (!stop.load()) {
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(log, ignored);
        // A failed reading, as when the file doesn't exist, is left out instead of counting as a
        // size.
        if (!ignored) {
          peak = std::max(peak, size);
          samples.push_back(static_cast<double>(size));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const StoreFigures figures = RunStore(handle, kLogRunCallers, kLogRunRows);
    stop.store(true);
    // Must come before peak and samples are read, and before the thread object goes out of scope,
    // which would end the process if it were still joinable.
    sampler.join();
    std::error_code ignored;
    const auto database = std::filesystem::file_size(dir / "gndd-statistics.db", ignored);
    // Turns the rate back into seconds, so the iteration covers the callers' run without the
    // sampler's shutdown or the file readings.
    state.SetIterationTime(static_cast<double>(kLogRunRows) / figures.rowsPerSecond);
    state.counters["peak_log_mib"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["median_log_mib"] = Median(samples) / (1024.0 * 1024.0);
    state.counters["database_mib"] = static_cast<double>(database) / (1024.0 * 1024.0);
    state.counters["rows_per_s"] = figures.rowsPerSecond;
    const std::uint32_t cycles = restarts() - restartsBefore;
    // A run in which the log never started over reports 0 instead of dividing by zero. This
    // counter is a whole-number quotient: 300 cycles give 3,333 rows.
    state.counters["rows_per_log_cycle"] = cycles == 0 ? 0 : kLogRunRows / cycles;
    // SQLite's own threshold: 1,000 pages of 4 KiB, each with its frame header.
    state.counters["threshold_mib"] = 1000.0 * (4096 + 24) / (1024.0 * 1024.0);
    std::fprintf(stderr,
                 "log over %d rows: peak %.2f MiB, median %.2f MiB, %zu samples; %.0f rows/s; "
                 "started over %u times (%.0f rows a cycle)\n",
                 kLogRunRows, static_cast<double>(peak) / (1024.0 * 1024.0),
                 Median(samples) / (1024.0 * 1024.0), samples.size(), figures.rowsPerSecond, cycles,
                 cycles == 0 ? 0.0 : static_cast<double>(kLogRunRows) / cycles);
    if (figures.failed) state.SkipWithError("some rows were not recorded");
  }
}

// One row per commit, handed from caller to caller.
void RowByRow(benchmark::State& state) {
  // The limit is not tied to a handle, so it is set before the store opens and put back at the
  // end.
  gndd_store::SetMaxRowsPerCommit(1);
  const StatisticHandle handle = OpenStore("row-by-row");
  bench::StoreBound plain((ScratchDirs::Get().Make("row-by-row-plain") / "plain.db").string());
  for (auto _ : state) {
    // Measured right before the store in the same iteration, so that Compare() sets the two
    // against each other under similar conditions.
    const double autocommit = plain.Rate(kLoneRows, 0);
    // Eight callers with 5,000 rows each; more than one is needed for the commit to pass between
    // threads.
    const StoreFigures figures = RunStore(handle, 8, kLoneRows);
    state.SetIterationTime(static_cast<double>(kLoneRows) / figures.rowsPerSecond);
    state.counters["rows_per_s"] = figures.rowsPerSecond;
    state.counters["autocommit"] = autocommit;
    // Also the baseline for the group sizes in the store/rounds comparisons, so it must be
    // published even though its own row in the table shows rates.
    state.counters["rows_per_commit"] = figures.rowsPerCommit;
    if (figures.failed) state.SkipWithError("some rows were not recorded");
  }
  // Without this, the benchmarks that run later in the process would still commit one row at a
  // time.
  gndd_store::SetMaxRowsPerCommit(gndd_store::kDefaultMaxRowsPerCommit);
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
  // The handle stays in this frame while the probe uses its address. With no other callers the
  // probe's call has to commit its own row, so SQLite's use of the stack is in the figure.
  for (auto _ : state) used = bench::StackUsedBy(kProbeStackBytes, &RecordWithDevice, &handle);
  state.counters["used_kib"] = static_cast<double>(used) / 1024;
  state.counters["stack_kib"] = static_cast<double>(kProbeStackBytes) / 1024;
}

BENCHMARK(Rounds)->Name("store/rounds")->UseManualTime()->Iterations(1);
BENCHMARK(BoundTable)->Name("store/bound_table")->UseManualTime()->Iterations(1);
BENCHMARK(LogOverLongRun)->Name("store/log_over_long_run")->UseManualTime()->Iterations(1);
BENCHMARK(RowByRow)->Name("store/row_by_row")->UseManualTime()->Iterations(1);
// Has no manual time, unlike the four above, because its result is a size and the loop never sets
// an iteration time.
BENCHMARK(CallerStackUse)->Name("store/caller_stack_use")->Iterations(1);

// Builds the table from the same lists that drive the benchmarks, kCallers and kBoundSizes, so an
// added size gets its rows here without further edits. Benchmark and counter names are joined as
// text and must match those published above.
void Compare() {
  const std::string run = "store/rounds";
  const char* autocommit =
      "plain SQLite autocommit, the store's schema and pragmas, 1 thread, same rounds";
  // Keeps the titles grammatical for a single caller.
  const auto callersText = [](int callers) {
    return std::to_string(callers) + (callers == 1 ? " caller" : " callers");
  };
  for (const int callers : kCallers) {
    const std::string c = std::to_string(callers);
    bench::AddComparison(
        {"Store, EventCount rows/s from " + callersText(callers) + " (each returns once committed)",
         {run, "store_" + c},
         autocommit,
         {run, "autocommit"},
         "/s",
         callers == 1 ? bench::Target{bench::Goal::kRatioAtLeast, 0.9} : bench::Target{},
         callers == 1 ? "A lone caller commits its own row on its own thread with "
                        "no hand-off; on top of SQLite's insert, the row's copy, "
                        "its UTF-8 checks, two short locks and one lstat()."
                      : "Groups of the size below, each committed in one "
                        "transaction of multi-row INSERTs."});
    // A lone caller gets the comparison with autocommit and no more: with nobody to share a
    // commit, group size and share of the bound would say nothing new. Larger numbers carry their
    // target on the share of the bound instead.
    if (callers == 1) continue;
    bench::AddComparison({"Store, " + callersText(callers) + ": share of the bound",
                          {run, "store_" + c},
                          "plain SQLite, 1 thread, the store's statements, the store's mean group "
                          "size per transaction, same rounds",
                          {run, "bound_" + c},
                          "/s",
                          {bench::Goal::kRatioAtLeast, 0.8},
                          "About a quarter of the time the committing thread is not committing: "
                          "it wakes each group (one wake-up) and waits for the callers' next "
                          "rows, each of which comes back through the scheduler (about one "
                          "context switch a row); its commits take 1.1-1.7x the bound's time a "
                          "row, as the callers it wakes preempt it (in up to 4 of 10 commits at "
                          "256, on a loaded machine)."});
    bench::AddComparison({"Bound at the store's group size, " + callersText(callers),
                          {run, "bound_" + c},
                          autocommit,
                          {run, "autocommit"},
                          "/s",
                          {},
                          "SQLite's begin, multi-row inserts and commit, and its inline "
                          "autocheckpoint, with no callers to wait for."});
    // The baseline comes from another benchmark, store/row_by_row, so this row needs both to have
    // run.
    bench::AddComparison({"Store, rows per commit with " + callersText(callers),
                          {run, "group_" + c},
                          "one row per commit",
                          {"store/row_by_row", "rows_per_commit"},
                          "",
                          {},
                          "Callers queued behind the committing thread when it takes a group."});
  }
  // Here the figures are ratios already, so the unit is empty and the baseline is the constant 1.
  for (const int k : kBoundSizes) {
    bench::AddComparison({"Bound: plain SQLite, the store's statements, " + std::to_string(k) +
                              (k == 1 ? " row" : " rows") + " a transaction, ratio to autocommit",
                          {"store/bound_table", "bound_" + std::to_string(k)},
                          "autocommit in the same round (ratio 1)",
                          {"store/bound_table", "one"},
                          "",
                          {},
                          "SQLite's per-transaction cost (begin, commit, the log's write and its "
                          "inline autocheckpoint) shared by k rows; the median of 3 rounds."});
  }
  // The threshold works out at 1,000 × 4,120 bytes, about 3.93 MiB. It is a reference and not a
  // target, since the log may pass it while a checkpoint is under way.
  bench::AddComparison({"Store's log, peak size over 1,000,000 rows from 256 callers",
                        {"store/log_over_long_run", "peak_log_mib"},
                        "SQLite's checkpoint threshold (1,000 pages)",
                        {"store/log_over_long_run", "threshold_mib"},
                        "MiB",
                        {},
                        "The log starts over once a checkpoint has taken it all in; it grows "
                        "past the threshold by what is committed while the checkpoint runs."});
  bench::AddComparison({"Store, EventCount rows/s from 8 callers, one row per commit",
                        {"store/row_by_row", "rows_per_s"},
                        autocommit,
                        {"store/row_by_row", "autocommit"},
                        "/s",
                        {},
                        "One commit per row, handed from caller to caller."});
  bench::AddComparison({"Store, caller's stack used by one EventCount (with a record)",
                        {"store/caller_stack_use", "used_kib"},
                        "the probe thread's stack",
                        {"store/caller_stack_use", "stack_kib"},
                        "KiB",
                        {},
                        "The row is copied on the caller; a caller that commits a group runs "
                        "SQLite's insert and commit on its own stack."});
}

}  // namespace

int main(int argc, char** argv) {
  ScratchDirs::Get();  // before any store opens: see ScratchDirs
  gndd_store::SetDiagnosticSink(nullptr);
  Compare();
  return bench::Main(argc, argv);
}
