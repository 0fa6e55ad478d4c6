/*
 * Fires a set number of function events from several threads, then compares the store with what
 * was fired. RunBurst starts the host, announces one fixed phone and waits for the resulting work
 * before taking its baselines, since writer, worker and log figures are judged as differences. The
 * host is shut down before the store is read, so that workers have had their chance to deliver. An
 * interrupted burst leaves through Interrupted, which reports what arrived instead of judging it.
 * Meanwhile Progress reads the shared fired counter from a thread of its own.
 */
#include "burst.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iomanip>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <vector>

#include "command_line.h"
#include "gndd_store/layout.h"
#include "gndd_store/store_reader.h"
#include "gndd_store/tuning.h"
#include "host/host_setup.h"
#include "host/simulated_host.h"
#include "host_framework/testing.h"
#include "host_framework/workers.h"
#include "numora/host/notifications.h"
#include "numora_testing/host_threads.h"
#include "platform/terminal.h"
#include "report/burst_account.h"
#include "report/progress_line.h"
#include "report/report.h"
#include "report/shown_text.h"

namespace numora_sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

Phone BurstPhone() {
  Phone phone;
  phone.id = WIDE_TEXT("R58M40ABCDE");
  phone.label = "Galaxy S23";
  phone.osType = 0;
  phone.platform = 0x100;
  phone.details = {{1, WIDE_TEXT("356938035643809")},
                   {2, WIDE_TEXT("SM-S911B")},
                   {4, WIDE_TEXT("14")},
                   {5, WIDE_TEXT("samsung")},
                   {13, WIDE_TEXT("R58M40ABCDE")},
                   {20, WIDE_TEXT("arm64-v8a")}};
  phone.wifiMac = WIDE_TEXT("3c:cd:5d:11:22:33");
  return phone;
}

// Redraws one status line on standard error while it lives, when that is a terminal; a
// progress thread that cannot be started only means no progress line.
class Progress {
 public:
  Progress(const std::atomic<std::size_t>& fired, std::size_t total)
      : fired_(fired), total_(total), started_(Clock::now()) {
    // Without a terminal thread_ stays empty, so Stop() finds nothing to join and prints neither a
    // last line nor a newline.
    if (!IsTerminal(stderr)) return;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { Stop(); }

  // Can be called more than once: after the first join thread_ is no longer joinable, so the
  // destructor's call draws nothing. That lets RunBurst end the line early, while its early
  // returns can rely on the destructor.
  void Stop() {
    {
      // The flag changes under the mutex so that Run() cannot miss the wake-up between testing it
      // and going to sleep.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) {
      thread_.join();
      // Drawn after the join, so only one thread writes the line and it ends with the latest
      // counts, not those of up to 200 ms ago.
      Draw();
      std::fputc('\n', stderr);
    }
  }

 private:
  void Run() {
    // wait_for releases the mutex while it sleeps but holds it during Draw(), so Stop() may wait
    // for one redraw. The condition is tested before the first sleep too, so a Stop() that comes
    // early ends the loop at once.
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kProgressInterval, [&] { return stopping_; })) Draw();
  }

  // Takes no lock, as Stop() calls it without one: it must not touch stopping_, the one field the
  // mutex guards.
  void Draw() const {
    BurstProgress progress;
    progress.total = total_;
    progress.fired = fired_.load();
    progress.workers = host_framework::RunningWorkers();
    // An estimate that takes each running worker as one event still under way: 120 fired with 8
    // workers gives 112. The two counts are read at different moments, so workers can exceed
    // fired; the test gives 0 then, where the unsigned subtraction would wrap.
    progress.delivered = progress.fired > progress.workers ? progress.fired - progress.workers : 0;
    progress.elapsed = Clock::now() - started_;
    // "\r" redraws the line; "\x1b[K" clears what a longer line before left behind.
    std::fprintf(stderr, "\r%s\x1b[K", ProgressText(progress).c_str());
    std::fflush(stderr);
  }

  // Held by reference, so the counter must outlive this object; RunBurst declares it outside the
  // block that holds the Progress.
  const std::atomic<std::size_t>& fired_;
  const std::size_t total_;
  const Clock::time_point started_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// A store can hold sessions of earlier runs, so the row is chosen by process id. If several rows
// carry this id, the last one listed wins; with none the result is empty.
std::optional<gndd_store::SessionRow> ThisRunsSession(gndd_store::StoreReader& reader) {
  std::optional<gndd_store::SessionRow> found;
  for (auto& session : reader.Sessions()) {
    if (session.processId == ::getpid()) found = session;
  }
  return found;
}

// After Ctrl-C: the senders have stopped and the workers were waited for (with the host's
// bound); says what of the burst reached the store and where the store is.
int Interrupted(std::size_t sent, std::size_t total, bool workersFinished, const RunPaths& paths) {
  std::string error;
  // -1 means that no count was obtained, which keeps it apart from a session that holds 0 events.
  std::int64_t stored = -1;
  // Worked out from the data folder first, so that a location can be printed even when the store
  // does not open.
  std::string database = ShownPath(gndd_store::DatabasePath(paths.dataDir));
  if (auto reader = gndd_store::StoreReader::Open(paths.dataDir, error)) {
    if (const auto session = ThisRunsSession(*reader)) {
      stored = reader->EventCountOfSession(session->id);
    }
    database = ShownPath(reader->databasePath());
  }
  std::fprintf(stderr, "numora-sim: interrupted after %zu of %zu events were sent; %s\n", sent,
               total,
               workersFinished ? "every worker finished"
                               : "some workers were still running when the wait ended");
  if (stored >= 0) {
    std::fprintf(stderr, "  the store holds %lld events of this run%s\n",
                 static_cast<long long>(stored),
                 stored == static_cast<std::int64_t>(sent) ? ", all that were sent" : "");
  } else {
    // Also reached when the store opened but has no session of this process. There may be no error
    // text then, so the colon depends on it.
    std::fprintf(stderr, "  the store could not be read%s%s\n", error.empty() ? "" : ": ",
                 ShownLines(error).c_str());
  }
  std::fprintf(stderr, "  database         %s\n", database.c_str());
  return kExitInterrupted;
}

}  // namespace

int RunBurst(const BurstOptions& options, const RunPaths& paths, std::ostream& out) {
  // Ctrl-C stops the senders (the calls left are skipped, not made), from before the store
  // is opened on.
  static std::atomic<bool> interrupted{false};
  // The flag is static, so it stays valid even after RunBurst returns.
  StopOnInterrupt(interrupted);
  // Set before the host begins, so that the limit already applies to its first commits.
  if (options.rowsPerCommit) gndd_store::SetMaxRowsPerCommit(*options.rowsPerCommit);
  HostSettings settings;
  settings.dataFile = "ubdg statistics data\n";
  settings.initExtra = WithStoreBudget(settings.initExtra, options.storeBudget);
  const Phone phone = BurstPhone();
  SimulatedHost host;
  std::string error;
  Numora* numora = host.Begin(paths, settings, {phone}, error);
  if (numora == nullptr) {
    std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
    return kExitRunFailed;
  }
  numora->Start();
  NotifyDeviceChangeMsg change;
  change.deviceId = phone.id;
  change.Send();
  NotifyLoadDeviceInfoFinishMsg loaded;
  loaded.deviceId = phone.id;
  loaded.Send();
  // The phone's own report must be done before the baselines below, or its rows and workers would
  // be counted as the burst's.
  if (!host_framework::WaitForWorkers(std::chrono::seconds(60))) {
    std::fprintf(stderr, "numora-sim: the phone's device report did not finish\n");
    return kExitRunFailed;
  }

  const gndd_store::WriterStats before = gndd_store::GetWriterStats();
  const host_framework::WorkerCounts workersBefore = host_framework::GetWorkerCountsForTesting();
  const SimulatedHost::LogMark logsBefore = host.MarkLogs();
  // Forgets the peak reached during startup, so that the reported one belongs to the burst.
  host_framework::ResetPeakRunningWorkers();
  // Counts the calls really made. Calls skipped after Ctrl-C return before the increment, so
  // Interrupted can compare this number with the stored one.
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> fired{0};
  const auto started = Clock::now();
  Clock::time_point firedAll;
  {
    Progress progress(fired, options.events);
    std::vector<std::string> codes;
    // Filled before the threads start and only read afterwards, so the c_str() pointers stay valid
    // without a lock. With 8 threads the codes run from burst-thread-0 to burst-thread-7.
    for (int t = 0; t < options.threads; ++t) codes.push_back("burst-thread-" + std::to_string(t));
    const auto failed = numora_testing::FireFromThreads(
        options.threads, options.events,
        [&](int thread, std::size_t) {
          // Relaxed order is enough, because the flag publishes no other data; a thread that sees
          // it late just sends a few more events.
          if (interrupted.load(std::memory_order_relaxed)) return;
          numora->SendFunctionStatistic("9001", codes[static_cast<std::size_t>(thread)].c_str(),
                                        WIDE_TEXT(""));
          sent.fetch_add(1, std::memory_order_relaxed);
        },
        fired);
    firedAll = Clock::now();
    // Shut down while the progress line is still alive, so that it shows the workers draining.
    // Stop() then ends the line before a message is printed over it.
    const bool finished = host.ShutDown();
    progress.Stop();
    // Tested before the failures below, since after Ctrl-C a short count is expected and gets its
    // own exit code.
    if (interrupted.load()) return Interrupted(sent.load(), options.events, finished, paths);
    if (failed) {
      std::fprintf(stderr, "numora-sim: %s; the run failed after %zu of %zu events\n",
                   failed->c_str(), fired.load(), options.events);
      return kExitRunFailed;
    }
    if (!finished) {
      std::fprintf(stderr, "numora-sim: workers still running after the timeout\n");
      return kExitRunFailed;
    }
  }
  const auto delivered = Clock::now();
  const gndd_store::WriterStats after = gndd_store::GetWriterStats();
  BurstAccount account;
  // The requested number can stand for the fired one, because interrupted and failed runs have
  // already returned.
  account.fired = options.events;
  account.threadLimit = host_framework::WorkerThreadLimit();
  account.workers = CountsSince(workersBefore, host_framework::GetWorkerCountsForTesting());
  const StepLog logs = host.LogsSince(logsBefore);
  account.libraryFailures = logs.libraryDiagnostics.size() + logs.moreDiagnostics;
  // Keeps at most three lines as samples, while libraryFailures has the full number. The min keeps
  // the end iterator in range: 2 lines give begin + 2.
  account.libraryLines.assign(
      logs.libraryDiagnostics.begin(),
      logs.libraryDiagnostics.begin() +
          static_cast<std::ptrdiff_t>(std::min<std::size_t>(logs.libraryDiagnostics.size(), 3)));

  auto reader = gndd_store::StoreReader::Open(paths.dataDir, error);
  if (!reader) {
    std::fprintf(stderr, "numora-sim: %s\n", ShownLines(error).c_str());
    return kExitRunFailed;
  }
  const auto session = ThisRunsSession(*reader);
  // A missing session counts as 0 stored events, so it enters the account as a loss and not as a
  // read error.
  const std::int64_t stored = session ? reader->EventCountOfSession(session->id) : 0;
  account.stored = stored;
  // Measured from the first call to the end of the shutdown, so it includes the handing over:
  // 10000 events handed over in 0.5 s and finished after 2 s make 5000 per second.
  const double seconds = std::chrono::duration<double>(delivered - started).count();
  const double fireSeconds = std::chrono::duration<double>(firedAll - started).count();
  const std::uint64_t transactions = after.transactions - before.transactions;
  const std::uint64_t rows = after.rows - before.rows;
  // Asked only now, because the verdict needs the account's fields filled in.
  const bool exact = account.Exact();

  if (options.json) {
    nlohmann::json report{{"format", kJsonFormat},
                          {"events", options.events},
                          {"threads", options.threads},
                          {"stored", stored},
                          {"exact", exact},
                          {"seconds", seconds},
                          {"fire_seconds", fireSeconds},
                          {"delivered_per_second", options.events / seconds},
                          {"transactions", transactions},
                          {"rows", rows},
                          {"peak_workers", host_framework::PeakRunningWorkers()},
                          {"database", reader->databasePath().string()}};
    account.AddTo(report);
    out << report.dump(2) << "\n";
  } else {
    // Rows per commit is 0.00 without a transaction, which avoids dividing by zero; 1000 rows in 4
    // transactions give 250.00.
    out << std::fixed << std::setprecision(2) << "Burst: " << options.events
        << " function events from " << options.threads << " host threads\n"
        << "  handed over in   " << fireSeconds << " s\n"
        << "  all finished in  " << seconds
        << " s: " << static_cast<std::uint64_t>(options.events / seconds) << " events/s\n"
        << "  commits          " << transactions << " transactions for " << rows << " rows ("
        << (transactions ? static_cast<double>(rows) / static_cast<double>(transactions) : 0.0)
        << " rows per commit)\n"
        << "  workers alive    at most " << host_framework::PeakRunningWorkers() << "\n"
        << "  workers          " << account.WorkersText() << "\n";
    const std::vector<std::string> failures = account.FailureLines();
    for (std::size_t i = 0; i < failures.size(); ++i) {
      out << (i == 0 ? "  failed           " : "                   ") << failures[i] << "\n";
    }
    out << "  store holds      " << stored << " events of this session: " << account.StoreText()
        << "\n"
        << "  database         " << ShownPath(reader->databasePath()) << "\n";
  }
  // The exit code follows the account in both output forms, so scripts need not read the report.
  return exact ? kExitOk : kExitRunFailed;
}

}  // namespace numora_sim
