// A host whose workers pile up on purpose: the store's commits are held while one host thread
// fires far more function events than a 32-bit process under Wine has address space for
// threads (about 950 of them, at about 2 MiB each), until that thread itself waits in a held
// commit. Then the host takes a large share of the address space for its own use, the commits
// go on, every event is delivered, and the process ends.
//   windows_pile_up_child DATA_DIR [--no-thread-limit]
// --no-thread-limit lifts the framework's limit on worker threads, as every host ran before it.
// Prints what it saw, one fact a line; exit code 0 when the host had its memory and nothing
// was lost, 1 otherwise, 2 on bad arguments.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "gndd_store/tuning.h"
#include "host_framework/log.h"
#include "host_framework/testing.h"
#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/host/notifications.h"
#include "numora/numora.h"
#include "numora_testing/device_cache.h"
#include "numora_testing/phones.h"
#include "pile_up.h"

namespace {

using host_framework::GetWorkerCountsForTesting;

constexpr std::chrono::minutes kTimeout{2};
constexpr std::size_t kBlockBytes = 16u << 20;

// Waits until the host thread either has fired every event or waits in a held commit itself:
// every worker that got a thread, and the one on the host thread, are queued in the store.
bool WaitUntilPiledUp(const std::atomic<std::size_t>& returned) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
    const std::uint64_t onCaller = counts.onCallerAtLimit + counts.onCallerRefused;
    const std::size_t expected = returned.load() == pile_up::kEvents
                                     ? pile_up::kEvents
                                     : static_cast<std::size_t>(counts.onOwnThread + onCaller);
    if (gndd_store::WaitForQueuedCallsForTesting(expected, std::chrono::milliseconds(200)) &&
        (returned.load() == pile_up::kEvents || onCaller > 0) &&
        GetWorkerCountsForTesting().started == counts.started) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--no-thread-limit") != 0)) {
    std::fprintf(stderr, "usage: windows_pile_up_child DATA_DIR [--no-thread-limit]\n");
    return 2;
  }
  if (argc == 3) host_framework::SetWorkerThreadLimit(std::numeric_limits<std::size_t>::max());
  const std::filesystem::path dataDir = argv[1];
  const WideString hostDir = (dataDir / "").wstring();
  host_framework::SetLogFile(hostDir + L"host.log");
  numora_testing::DeviceCache cache(numora_testing::DeviceCache::QueryLog::kNone);
  cache.Add(L"R58M40ABCDE", numora_testing::MakeAndroid(L"356938035643809"));
  CConfig& config = *CConfig::GetInstance();
  config._strDataDir = hostDir;
  config._strDataFileDir = hostDir;
  Numora& numora = *Numora::GetInstance();
  numora.Start();
  NotifyDeviceChangeMsg change;  // every event carries the phone's record, as in a burst
  change.deviceId = L"R58M40ABCDE";
  change.Send();

  gndd_store::HoldWritersForTesting(true);
  std::atomic<std::size_t> returned{0};
  std::thread host([&] {
    for (std::size_t i = 0; i < pile_up::kEvents; ++i) {
      numora.SendFunctionStatistic("9001", "pile-up", L"");
      returned.fetch_add(1);
    }
  });
  bool ok = WaitUntilPiledUp(returned);
  const host_framework::WorkerCounts piled = GetWorkerCountsForTesting();
  std::printf("piled up: %s, %llu workers on threads of their own, %llu on the host thread\n",
              ok ? "yes" : "no (timed out)", static_cast<unsigned long long>(piled.onOwnThread),
              static_cast<unsigned long long>(piled.onCallerAtLimit + piled.onCallerRefused));

  // The host's own use of its address space, kept while the rest of the events are delivered.
  std::vector<std::unique_ptr<char[]>> blocks;
  while (blocks.size() * kBlockBytes < pile_up::kHostBytes) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
    if (!block) break;
    blocks.push_back(std::move(block));
  }
  const std::size_t hostMiB = blocks.size() * kBlockBytes >> 20;
  std::printf("host memory: %zu of %zu MiB\n", hostMiB, pile_up::kHostBytes >> 20);
  ok = ok && blocks.size() * kBlockBytes >= pile_up::kHostBytes;

  gndd_store::HoldWritersForTesting(false);
  host.join();
  const bool finished = host_framework::WaitForWorkers(kTimeout);
  blocks.clear();
  const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
  std::printf(
      "workers: %s, %llu started, %llu failed\n", finished ? "finished" : "still running",
      static_cast<unsigned long long>(counts.started),
      static_cast<unsigned long long>(counts.failedOutOfMemory + counts.failedOtherException));
  std::fflush(stdout);
  return ok && finished && counts.failedOutOfMemory + counts.failedOtherException == 0 ? 0 : 1;
}
