// A burst of function events from several host threads into the SQLite store, as numora-sim
// --burst plays it, with what it costs the address space: peak live workers, peak threads and
// peak virtual size, sampled every few milliseconds, and the events per second. Built for
// every system, the 32-bit ones included, without Google Benchmark: its figures for
// docs/performance.md come from runs under Wine and as a 32-bit Linux build.
//   bench_burst_address_space [--events N] [--threads T] [--thread-limit N|none]
// --thread-limit none lifts the framework's limit, which is how every burst ran before it.
// Exit code 0 when the store holds exactly the events fired, 1 otherwise, 2 on bad arguments.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "gndd_store/store_reader.h"
#include "host_framework/log.h"
#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"
#include "numora/numora.h"
#include "numora_testing/device_cache.h"
#include "numora_testing/host_threads.h"
#include "numora_testing/phones.h"
#include "numora_testing/temp_dir.h"
#include "support/address_space.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::size_t events = 100000;
  int threads = 16;
  std::size_t threadLimit = host_framework::kDefaultWorkerThreadLimit;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--events") {
      options.events = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "--threads") {
      options.threads = std::atoi(value.c_str());
    } else if (name == "--thread-limit") {
      options.threadLimit = value == "none" ? std::numeric_limits<std::size_t>::max()
                                            : std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options.events > 0 && options.threads > 0 && options.threadLimit > 0;
}

// The highest figures seen while it lives, sampled on a thread of its own.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] { Run(); }) {}
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;
  ~PeakSampler() { Stop(); }

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bench::AddressSpace Peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  void Run() {
    while (!stop_.load()) {
      const bench::AddressSpace now = bench::SampleAddressSpace();
      {
        std::lock_guard lock(mutex_);
        peak_.usedMiB = std::max(peak_.usedMiB, now.usedMiB);
        peak_.committedMiB = std::max(peak_.committedMiB, now.committedMiB);
        peak_.threads = std::max(peak_.threads, now.threads);
        peak_.largestFreeMiB =
            first_ ? now.largestFreeMiB : std::min(peak_.largestFreeMiB, now.largestFreeMiB);
        first_ = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  mutable std::mutex mutex_;
  bench::AddressSpace peak_;
  bool first_ = true;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_burst_address_space [--events N] [--threads T] "
                 "[--thread-limit N|none]\n");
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
  config._strChannelID = "bench";
  Numora& numora = *Numora::GetInstance();
  numora.Start();
  NotifyDeviceChangeMsg change;  // every event carries the phone's record
  change.deviceId = phone;
  change.Send();

  const bench::AddressSpace before = bench::SampleAddressSpace();
  host_framework::ResetPeakRunningWorkers();
  std::atomic<std::size_t> fired{0};
  PeakSampler sampler;
  const auto start = Clock::now();
  const auto failed = numora_testing::FireFromThreads(
      options.threads, options.events,
      [&](int, std::size_t) { numora.SendFunctionStatistic("9001", "burst", WIDE_TEXT("")); },
      fired);
  const bool finished = host_framework::WaitForWorkers(std::chrono::minutes(5));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sampler.Stop();
  if (failed || !finished) {
    std::fprintf(stderr, "bench_burst_address_space: %s\n",
                 failed ? failed->c_str() : "workers still running after 5 minutes");
    return 1;
  }

  std::string error;
  auto reader = gndd_store::StoreReader::Open(dataDir.path(), error);
  std::int64_t stored = 0;
  if (reader) {
    for (const auto& session : reader->Sessions())
      stored += reader->EventCountOfSession(session.id);
  }
  const bench::AddressSpace peak = sampler.Peak();
  const std::string limit = options.threadLimit == std::numeric_limits<std::size_t>::max()
                                ? std::string("none")
                                : std::to_string(options.threadLimit);
  std::printf(
      "events=%zu threads=%d thread_limit=%s events_per_s=%.0f peak_workers=%zu "
      "peak_threads=%zu virtual_before_mib=%.1f peak_virtual_mib=%.1f peak_committed_mib=%.1f "
      "least_largest_free_mib=%.1f stored=%lld\n",
      options.events, options.threads, limit.c_str(), static_cast<double>(options.events) / seconds,
      host_framework::PeakRunningWorkers(), peak.threads, before.usedMiB, peak.usedMiB,
      peak.committedMiB, peak.largestFreeMiB, static_cast<long long>(stored));
  if (!reader) std::fprintf(stderr, "bench_burst_address_space: %s\n", error.c_str());
  return stored == static_cast<std::int64_t>(options.events) ? 0 : 1;
}
