/*
 * Sends a set number of events through an EventPath from several host threads and measures time,
 * live event threads, process threads and resident memory. RunBurst resets the peaks, lets the
 * senders go, polls until they have finished and nothing is live, then joins them and collects the
 * results. The bare path counts its threads in two process-wide atomics shared by its instances;
 * the reporter path takes the same figures from the host framework.
 */
#include "support/burst.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "host_framework/workers.h"
#include "numora/host/statistics_library.h"
#include "numora_testing/host_threads.h"
#include "support/process_stats.h"
#include "support/reporter_host.h"
#include "support/samples.h"

namespace bench {
namespace {

constexpr std::size_t kPaceEvery = 32;  // how often a host thread looks at the live count
constexpr auto kPaceWait = std::chrono::microseconds(100);
constexpr auto kSampleEvery = std::chrono::milliseconds(2);
constexpr auto kBurstTimeout = std::chrono::minutes(5);
constexpr auto kIdleTimeout = std::chrono::seconds(30);

constexpr char kEventId[] = "backup.start";
constexpr char kEventCode[] = "ok";

// One event from a host thread; every kPaceEvery events it waits while `liveCap` are alive.
void SendPaced(EventPath& path, std::size_t i, std::size_t liveCap) {
  // The cap is checked only at indexes 0, 32, 64 and so on. Those between go out unchecked, so the
  // live count can pass liveCap for a while.
  if (i % kPaceEvery == 0) {
    while (path.Live() >= liveCap) std::this_thread::sleep_for(kPaceWait);
  }
  path.Send();
}

// Samples the process's thread count until stopped.
class ThreadSampler {
 public:
  ThreadSampler()
      : thread_([this] {
          while (!stop_.load()) {
            // Only this thread writes peak_, so a separate load and store lose nothing. The count
            // includes the sampler's own thread.
            peak_ = std::max(peak_.load(), LiveThreads());
            std::this_thread::sleep_for(kSampleEvery);
          }
        }) {}
  ThreadSampler(const ThreadSampler&) = delete;
  ThreadSampler& operator=(const ThreadSampler&) = delete;
  ~ThreadSampler() { Stop(); }

  // May be called twice: RunBurst calls it for the peak and the destructor calls it again, when
  // joinable() is already false.
  std::size_t Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  // Declared last, so that stop_ and peak_ are initialised before the thread that uses them
  // starts.
  std::thread thread_;
};

// Live bare event threads, all paths together (only one burst runs at a time).
std::atomic<std::size_t> g_bareLive{0};
std::atomic<std::size_t> g_barePeak{0};

void CallLibrary() {
  gndd::EventCount(1, kEventId, nullptr, nullptr, 0, kEventCode, 0, nullptr, 1);
}

// The live count falls only after the library call has returned, so a count of zero means no call
// is still running.
void* BareBody(void* callLibrary) {
  if (callLibrary != nullptr) CallLibrary();
  g_bareLive.fetch_sub(1);
  return nullptr;
}

// Runs on the host thread before the event thread is created, so an event still starting already
// counts as live. A failed exchange reloads peak: with live 5 and peak 3, if another thread stores
// 6 first, peak becomes 6 and the loop ends.
void NoteBareStart() {
  const std::size_t live = g_bareLive.fetch_add(1) + 1;
  std::size_t peak = g_barePeak.load();
  while (live > peak && !g_barePeak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

BurstResult RunBurst(EventPath& path, const BurstOptions& options) {
  BurstResult result;
  const std::uint64_t deliveredBefore = options.delivered ? options.delivered() : 0;
  path.ResetPeak();
  ResetPeakResident();
  result.residentBeforeMiB = ResidentMiB();

  numora_testing::HostThreads senders(
      options.hostThreads, static_cast<std::size_t>(options.events),
      [&](int, std::size_t i) { SendPaced(path, i, options.liveCap); });

  ThreadSampler sampler;
  const auto start = Clock::now();
  const auto deadline = start + kBurstTimeout;
  senders.Go();
  // Polling rather than waiting on the framework's census: a waiter woken at every
  // worker's end would take CPU from the burst it measures.
  bool idle = false;
  while (!idle && Clock::now() < deadline) {
    std::this_thread::sleep_for(kPaceWait);
    idle = senders.Finished() && path.Live() == 0;
  }
  result.seconds = Seconds(Clock::now() - start);
  if (const auto failed = senders.Join()) {
    std::fprintf(stderr, "burst: %s\n", failed->c_str());
    idle = false;
  }
  // After a timeout or a sender's failure idle is false, and WaitIdle is not called at all.
  result.completed = idle && path.WaitIdle(kIdleTimeout);
  if (options.delivered) {
    // Compares the growth since the start, as the counter may already hold calls from earlier
    // bursts.
    result.completed = result.completed && options.delivered() - deliveredBefore == options.events;
  }
  result.peakThreadsSeen = sampler.Stop();

  result.peakLive = path.PeakLive();
  result.peakResidentMiB = PeakResidentMiB();
  result.residentAfterMiB = ResidentMiB();
  return result;
}

void BareThreadPath::Send() {
  NoteBareStart();
  // Non-null: the body calls the library.
  void* const body = callLibrary_ ? this : nullptr;
  if (stackBytes_ == 0) {
    std::thread([body] { BareBody(body); }).detach();
    return;
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, stackBytes_);
  pthread_t thread;
  // When no thread can be created the body runs here on the host thread, so the event is still
  // handled and the live count still comes down.
  if (pthread_create(&thread, &attributes, &BareBody, body) != 0) BareBody(body);
  pthread_attr_destroy(&attributes);
}

std::size_t BareThreadPath::Live() { return g_bareLive.load(); }
std::size_t BareThreadPath::PeakLive() { return g_barePeak.load(); }
// The new peak starts from the threads alive now, not from zero, so it is not below the current
// count.
void BareThreadPath::ResetPeak() { g_barePeak.store(g_bareLive.load()); }

bool BareThreadPath::WaitIdle(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (g_bareLive.load() != 0) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(kPaceWait);
  }
  return true;
}

void ReporterPath::Send() {
  ReporterHost::Get().reporter().SendFunctionStatistic(kEventId, kEventCode, std::u16string());
}

std::size_t ReporterPath::Live() { return host_framework::RunningWorkers(); }
std::size_t ReporterPath::PeakLive() { return host_framework::PeakRunningWorkers(); }
void ReporterPath::ResetPeak() { host_framework::ResetPeakRunningWorkers(); }

bool ReporterPath::WaitIdle(std::chrono::milliseconds timeout) {
  return host_framework::WaitForWorkers(timeout);
}

}  // namespace bench
