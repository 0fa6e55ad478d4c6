// A long run as a host lives it, for the resident size over time: function events from 16 host
// threads at a steady rate into the SQLite store, a forced upload every 2 to 5 seconds (whose
// batch files are then taken from the outbox, as an uploader would), and Stop/Start every 10
// seconds. Prints the resident size every minute and at the end a table at 2, 10 and 30
// minutes (scaled to the run's length), then checks that the store holds every event.
//   bench_soak [--minutes M] [--rate EVENTS_PER_S] [--thread-limit N|none]
//                                                     (default: 30 minutes, 2000 events/s)
//   bench_soak --quick                                20 seconds, a look that the run works
// Exit code 0 when every event was stored, 1 otherwise, 2 on bad arguments. Linux only: it
// reads /proc for the resident size.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gndd_store/layout.h"
#include "gndd_store/store_reader.h"
#include "host_framework/log.h"
#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"
#include "numora/numora.h"
#include "numora_testing/device_cache.h"
#include "numora_testing/phones.h"
#include "numora_testing/temp_dir.h"
#include "support/process_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kHostThreads = 16;

struct Options {
  double minutes = 30;
  double rate = 2000;  // events per second, all host threads together
  std::size_t threadLimit = host_framework::kDefaultWorkerThreadLimit;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--quick") {
      options.minutes = 1.0 / 3.0;
    } else if (name == "--minutes" && i + 1 < argc) {
      options.minutes = std::atof(argv[++i]);
    } else if (name == "--rate" && i + 1 < argc) {
      options.rate = std::atof(argv[++i]);
    } else if (name == "--thread-limit" && i + 1 < argc) {
      const std::string value = argv[++i];
      options.threadLimit = value == "none" ? std::numeric_limits<std::size_t>::max()
                                            : std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return options.minutes > 0 && options.rate > 0 && options.threadLimit > 0;
}

// Stops the run's threads at its end, or earlier when told; waits without spinning.
class RunClock {
 public:
  explicit RunClock(Seconds length)
      : end_(Clock::now() + std::chrono::duration_cast<Clock::duration>(length)) {}
  // Sleeps until `until` or the run's end; false once the run is over.
  bool SleepUntil(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, std::min(until, end_), [&] { return Clock::now() >= end_; });
  }
  Clock::time_point end() const { return end_; }

 private:
  const Clock::time_point end_;
  std::mutex mutex_;
  std::condition_variable wake_;
};

// Events at `perSecond` from one host thread, until the run ends.
void SendEvents(Numora& numora, RunClock& run, double perSecond, std::atomic<std::uint64_t>& sent) {
  const auto interval = std::chrono::duration_cast<Clock::duration>(Seconds(1.0 / perSecond));
  for (auto next = Clock::now(); run.SleepUntil(next); next += interval) {
    numora.SendFunctionStatistic("9001", "soak", WIDE_TEXT(""));
    sent.fetch_add(1, std::memory_order_relaxed);
  }
}

// Forced uploads every 2 to 5 s, the outbox emptied after each, and Stop/Start every 10 s.
void Upload(Numora& numora, RunClock& run, const std::filesystem::path& outbox,
            std::atomic<std::uint64_t>& uploads) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(2000, 5000);
  auto nextCycle = Clock::now() + std::chrono::seconds(10);
  for (auto next = Clock::now() + std::chrono::milliseconds(pause(random)); run.SleepUntil(next);
       next += std::chrono::milliseconds(pause(random))) {
    numora.ForcePostData(1);
    uploads.fetch_add(1, std::memory_order_relaxed);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(outbox, error)) {
      if (entry.path().extension() == ".ndjson") std::filesystem::remove(entry.path(), error);
    }
    if (Clock::now() >= nextCycle) {
      numora.Stop();
      numora.Start();
      nextCycle += std::chrono::seconds(10);
    }
  }
}

struct Sample {
  double minute;
  double residentMiB;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_soak [--minutes M] [--rate EVENTS_PER_S] [--thread-limit N|none] | "
                 "--quick\n");
    return 2;
  }
  host_framework::SetWorkerThreadLimit(options.threadLimit);
  numora_testing::TempDir dataDir;
  numora_testing::DeviceCache cache(numora_testing::DeviceCache::QueryLog::kNone);
  const WideString phone = WIDE_TEXT("R58M40ABCDE");
  cache.Add(phone, numora_testing::MakeAndroid(WIDE_TEXT("356938035643809")));
  host_framework::SetLogFile(dataDir.HostDir() + WIDE_TEXT("host.log"));  // the host's debug log
  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = dataDir.HostDir();
  config._strDataFileDir = dataDir.HostDir();
  config._strChannelID = "soak";
  Numora& numora = *Numora::GetInstance();
  numora.Start();
  NotifyDeviceChangeMsg change;  // every event carries the phone's record
  change.deviceId = phone;
  change.Send();

  const Seconds length(options.minutes * 60);
  std::printf("soak: %.1f min, %d host threads, %.0f events/s, uploads every 2-5 s\n",
              options.minutes, kHostThreads, options.rate);
  std::vector<Sample> samples{{0, bench::ResidentMiB()}};
  std::printf("  %6.1f min  %8.1f MiB resident\n", 0.0, samples.back().residentMiB);
  std::fflush(stdout);

  RunClock run(length);
  std::atomic<std::uint64_t> sent{0}, uploads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kHostThreads; ++t) {
    threads.emplace_back([&] { SendEvents(numora, run, options.rate / kHostThreads, sent); });
  }
  threads.emplace_back(
      [&] { Upload(numora, run, gndd_store::OutboxPath(dataDir.path()), uploads); });

  const auto start = Clock::now();
  const double sampleEvery = std::min(1.0, options.minutes / 15);  // in minutes
  for (int n = 1; run.SleepUntil(
           start + std::chrono::duration_cast<Clock::duration>(Seconds(n * sampleEvery * 60)));
       ++n) {
    samples.push_back({n * sampleEvery, bench::ResidentMiB()});
    std::printf("  %6.1f min  %8.1f MiB resident  %10llu events  %5llu uploads\n",
                samples.back().minute, samples.back().residentMiB,
                static_cast<unsigned long long>(sent.load()),
                static_cast<unsigned long long>(uploads.load()));
    std::fflush(stdout);
  }
  for (auto& thread : threads) thread.join();
  const bool finished = host_framework::WaitForWorkers(std::chrono::minutes(2));
  samples.push_back({options.minutes, bench::ResidentMiB()});

  // The resident size at 2, 10 and 30 minutes of a 30-minute run, at the same shares of a
  // shorter one.
  const auto at = [&](double share) {
    const double minute = share * options.minutes;
    const auto it = std::min_element(samples.begin(), samples.end(), [&](auto& a, auto& b) {
      return std::abs(a.minute - minute) < std::abs(b.minute - minute);
    });
    return *it;
  };
  const Sample early = at(2.0 / 30), middle = at(10.0 / 30), last = samples.back();
  std::printf("resident at %.1f / %.1f / %.1f min: %.1f / %.1f / %.1f MiB (end / early %.2fx)\n",
              early.minute, middle.minute, last.minute, early.residentMiB, middle.residentMiB,
              last.residentMiB, last.residentMiB / early.residentMiB);
  const struct mallinfo2 heap = mallinfo2();
  std::printf("allocator: %.1f MiB in use, %.1f MiB free in its arenas, %.1f MiB mapped\n",
              static_cast<double>(heap.uordblks) / (1 << 20),
              static_cast<double>(heap.fordblks) / (1 << 20),
              static_cast<double>(heap.hblkhd) / (1 << 20));

  std::string error;
  auto reader = gndd_store::StoreReader::Open(dataDir.path(), error);
  std::int64_t stored = 0;
  if (reader) {
    for (const auto& session : reader->Sessions())
      stored += reader->EventCountOfSession(session.id);
  } else {
    std::fprintf(stderr, "bench_soak: %s\n", error.c_str());
  }
  const bool exact = finished && stored == static_cast<std::int64_t>(sent.load());
  std::printf("stored %lld of %llu events sent: %s; %llu uploads\n", static_cast<long long>(stored),
              static_cast<unsigned long long>(sent.load()), exact ? "exact" : "MISMATCH",
              static_cast<unsigned long long>(uploads.load()));
  return exact ? 0 : 1;
}
