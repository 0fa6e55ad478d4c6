// The store's disk: batch bytes per event in the store's format against the format before it
// (the same batches, rewritten), and a million events with an upload every 100,000 under a
// disk budget, the store's files (database, log, outbox) sampled every millisecond.
//   bench_store_disk [--events N] [--upload-every N] [--budget-mib M] [--threads T]
// Prints the figures; exit code 0 when the files never passed the budget, 1 otherwise.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gndd_store/batch_file.h"
#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/layout.h"
#include "gndd_store/store_reader.h"
#include "numora/host/statistics_library.h"
#include "numora_testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr char kKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef";

// A phone as the module reports one: every slot filled.
struct Phone {
  // The record holds plain pointers into these three strings, so it may be used only while its
  // Phone is alive and in place. Events keeps one Phone per thread for the thread's whole run.
  std::string imei, model, mac;
  DevInfoRecord record{};
  // The number varies the texts: n = 3 gives IMEI 358240051000003, model Galaxy S23 and a MAC with
  // 13 as its fourth part. Models repeat after 5 phones and MACs after 90; 10 + n % 90 keeps that
  // part at two digits.
  explicit Phone(int n)
      : imei("35824005" + std::to_string(1000000 + n)),
        model("Galaxy S" + std::to_string(20 + n % 5)),
        mac("a4:c3:f0:" + std::to_string(10 + n % 90) + ":5e:7b") {
    // The strings are built in the initializer list, before this body runs, so the pointers taken
    // here stay valid.
    record.imei = imei.c_str();
    record.platformCode = 4;
    record.detail13 = "13.0.1";
    record.detail2 = model.c_str();
    record.detail20 = "samsung";
    record.detail5 = "SM-G991B";
    record.detail5Again = "SM-G991B";
    record.detail4 = "Android 14";
    record.deviceFlag = 2;
    record.spareText = "";
    record.macText = mac.c_str();
  }
};

// The UTF-16 copy of the path is a local and lives until Init has returned. The extra text carries
// store options, such as the "store_budget=64MiB" that main builds.
StatisticHandle Open(const fs::path& dir, const std::string& extra) {
  const std::u16string wide(dir.u16string());
  return gndd::Init(reinterpret_cast<const WideChar*>(wide.c_str()), 0, kKey, "1.1.0", 0, 0,
                    "bench", "en", 255, extra.c_str());
}

// Sends exactly `count` events however many threads share them, and returns after the last call
// has come back. The offset carries the cycle of 40 event ids on from one call to the next: offset
// 50 and i = 5 give 55 % 40 = 15, so "func.115".
void Events(StatisticHandle handle, int threads, long count, bool withRecord, long offset) {
  std::vector<std::thread> workers;
  std::atomic<long> next{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // One phone per thread, so 16 threads send 16 different device records, each repeated over
      // many events.
      Phone phone(t);
      // fetch_add hands each index to one thread. A thread stops at its first index past the end,
      // so the counter finishes at count + threads without an extra event being sent.
      for (long i; (i = next.fetch_add(1)) < count;) {
        const std::string id = "func." + std::to_string(100 + (offset + i) % 40);
        gndd::EventCount(handle, id.c_str(), nullptr, withRecord ? &phone.record : nullptr, 0,
                         "click", 0, nullptr, 1);
      }
    });
  }
  for (auto& w : workers) w.join();
}

// Called by the sampler while the store works, so it has to put up with a changing folder: an
// outbox that cannot be opened gives an empty range and a total of 0.
std::uint64_t OutboxBytes(const fs::path& dir) {
  std::uint64_t total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(gndd_store::OutboxPath(dir), error)) {
    // A file may go between being listed and being measured. Its own error code lets that one be
    // skipped while the rest still count.
    std::error_code sizeError;
    const auto size = entry.file_size(sizeError);
    if (!sizeError) total += size;
  }
  return total;
}

// On failure file_size returns the largest value of its type, which would wreck the sum and the
// peak, so a file that is absent, such as a log not yet made, counts as 0.
std::uint64_t SizeOr0(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : size;
}

// What the budget is held against: the database, the two files SQLite keeps beside it in WAL mode,
// and the outbox. The sizes are read one after another, not as one snapshot.
std::uint64_t DiskBytes(const fs::path& dir) {
  const fs::path db = gndd_store::DatabasePath(dir);
  return SizeOr0(db) + SizeOr0(db.string() + "-wal") + SizeOr0(db.string() + "-shm") +
         OutboxBytes(dir);
}

// Format 1's bytes of the same batch: its header without the format's keys, each row whole.
std::uint64_t Format1Bytes(const gndd_store::BatchFile& batch) {
  // Works on a copy, as the caller's batch is const. The 1 added to the header and to each row is
  // its line end: a header of 200 bytes and two rows of 150 come to 201 + 151 + 151 = 503.
  nlohmann::json header = batch.header;
  header.erase("columns");
  header.erase("format");
  std::uint64_t bytes = header.dump().size() + 1;
  for (const auto& row : batch.rows) bytes += row.dump().size() + 1;
  return bytes;
}

// Fills a store of its own in a temporary folder, has it write batches, then measures each file
// twice: its real size, and the size its rows would have had in format 1.
void BatchBytes(bool withRecord, int threads) {
  numora_testing::TempDir dir;
  const StatisticHandle handle = Open(dir.path(), "");
  constexpr long kEvents = 100'000;
  Events(handle, threads, kEvents, withRecord, 0);
  // The batches are read from the outbox after this call, so it has to stay between the events and
  // the loop.
  gndd::SendInit(handle, 1);
  std::uint64_t now = 0, before = 0;
  long rows = 0;
  for (const auto& entry : fs::directory_iterator(gndd_store::OutboxPath(dir.path()))) {
    gndd_store::BatchFile batch;
    std::string reason;
    // A batch that cannot be read is named and left out of both sums and the row count, so the
    // ratio still compares the same rows.
    if (!gndd_store::ReadBatchFile(entry.path(), batch, reason)) {
      std::printf("unreadable batch %s: %s\n", entry.path().c_str(), reason.c_str());
      continue;
    }
    now += entry.file_size();
    before += Format1Bytes(batch);
    rows += static_cast<long>(batch.rows.size());
  }
  // With 100,000 rows, 5,000,000 bytes before and 2,000,000 now, this prints 50.0, 20.0 and 0.40.
  std::printf(
      "batch bytes per event %s a device record (%ld events, %d threads): format 1 %.1f, "
      "format 2 %.1f (%.2f of format 1)\n",
      withRecord ? "with" : "without", rows, threads, double(before) / double(rows),
      double(now) / double(rows), double(now) / double(before));
}

// Guards the list below, as a diagnostic may arrive from a thread other than main's. main takes it
// too when it prints the lines.
std::mutex diagnosticsMutex;
std::vector<std::string> diagnostics;

// Copies the text into a string, so nothing depends on the pointer once the call has returned.
void KeepDiagnostic(const char* line) {
  std::lock_guard lock(diagnosticsMutex);
  diagnostics.emplace_back(line);
}

}  // namespace

int main(int argc, char** argv) {
  long events = 1'000'000, uploadEvery = 100'000;
  std::uint64_t budgetMib = 64;
  int threads = 16;
  // Options are read as pairs of name and value. A last name without a value is ignored, a pair
  // with an unknown name is skipped, and of a repeated option the last one counts.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--events") == 0) events = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--upload-every") == 0) uploadEvery = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--budget-mib") == 0)
      budgetMib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
  }
  // Set before the first store opens, so that diagnostics from the two size runs are kept as well.
  gndd_store::SetDiagnosticSink(&KeepDiagnostic);
  BatchBytes(true, threads);
  BatchBytes(false, threads);

  numora_testing::TempDir dir;
  // The bytes the peak is judged by, from the same number that the option text gives the store: 64
  // MiB is 67,108,864.
  const std::uint64_t budget = budgetMib * 1024 * 1024;
  const StatisticHandle handle =
      Open(dir.path(), "store_budget=" + std::to_string(budgetMib) + "MiB");
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> peak{0};
  std::atomic<long> samples{0};
  // Samples while events and uploads are running, as the table below shows the sizes only after an
  // upload and would miss a peak between two of them.
  std::thread sampler([&] {
    while (!done.load()) {
      const std::uint64_t bytes = DiskBytes(dir.path());
      std::uint64_t seen = peak.load();
      // Raises the peak to this sample if it is higher. A failed exchange reloads `seen`, and the
      // loop ends once the stored peak is at least as large.
      while (bytes > seen && !peak.compare_exchange_weak(seen, bytes)) {
      }
      samples.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::printf("\n%ld events with a device record, an upload every %ld, budget %llu MiB:\n", events,
              uploadEvery, static_cast<unsigned long long>(budgetMib));
  std::printf("  events    database   log    outbox   total (MiB, after the upload)\n");
  // The last round takes what is left: 250,000 events with an upload every 100,000 run as 100,000,
  // 100,000 and 50,000. The running total is also the offset for the event ids.
  for (long done_ = 0; done_ < events; done_ += uploadEvery) {
    Events(handle, threads, std::min(uploadEvery, events - done_), true, done_);
    gndd::SendInit(handle, 1);
    const fs::path db = gndd_store::DatabasePath(dir.path());
    const double mib = 1024.0 * 1024.0;
    std::printf("  %7ld  %8.1f  %5.1f  %7.1f  %6.1f\n",
                done_ + std::min(uploadEvery, events - done_), SizeOr0(db) / mib,
                SizeOr0(db.string() + "-wal") / mib, OutboxBytes(dir.path()) / mib,
                DiskBytes(dir.path()) / mib);
  }
  // The sampler is stopped and joined before the peak and the sample count are printed, so both
  // are final, and before the folder it watches is removed at the end of main.
  done.store(true);
  sampler.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string reason;
  auto reader = gndd_store::StoreReader::Open(gndd_store::DatabasePath(dir.path()), reason);
  // Without a reader the counts are default ones, so the summary is still printed.
  const auto drops = reader ? reader->BudgetDrops() : gndd_store::BudgetDropCounts{};
  std::printf(
      "peak of the store's files over %ld samples: %.1f MiB (budget %llu MiB, %s); %.1f s\n",
      samples.load(), peak.load() / (1024.0 * 1024.0), static_cast<unsigned long long>(budgetMib),
      peak.load() <= budget ? "within" : "PASSED", seconds);
  std::printf("dropped: %lld batch files, %lld posted rows, %lld unposted rows in %lld episodes\n",
              static_cast<long long>(drops.batchFiles), static_cast<long long>(drops.postedRows),
              static_cast<long long>(drops.unpostedRows), static_cast<long long>(drops.episodes));
  // The store has not been closed here and could still report something, so the list is read under
  // its lock.
  std::lock_guard lock(diagnosticsMutex);
  for (const std::string& line : diagnostics) std::printf("diagnostic: %s\n", line.c_str());
  // A peak equal to the budget still counts as within it, here and in the printed verdict.
  return peak.load() <= budget ? 0 : 1;
}
