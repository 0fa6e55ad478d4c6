/*
 * Answers the statistics library's calls without keeping any data: SendDevInfo and EventCount note
 * their stack depth, sleep for the configured time and then raise a counter, while the other calls
 * return a fixed value at once. Settings, counters and the deepest entry are process-wide atomics,
 * so many worker threads can call in without a lock. The counter is raised last, so a benchmark
 * that polls it sees a call only once its wait is over. The duration and the probe are read anew
 * in each call, so they should be set before the events are fired.
 */
#include "counting_gndd/counting_gndd.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include "numora/host/statistics_library.h"

namespace counting_gndd {
namespace {

std::atomic<std::int64_t> g_durationUs{0};
std::atomic<std::uint64_t> g_eventCounts{0};
std::atomic<std::uint64_t> g_devInfos{0};
std::atomic<bool> g_probe{false};
std::atomic<std::size_t> g_deepest{0};

// Bytes between the top of this thread's stack and a local of the caller's frame.
std::size_t StackDepth(const void* local) {
  pthread_attr_t attributes;
  // A depth of 0 never raises the maximum, so a failed lookup leaves the result as it was.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* base = nullptr;
  std::size_t size = 0;
  pthread_attr_getstack(&attributes, &base, &size);
  pthread_attr_destroy(&attributes);
  const auto top = reinterpret_cast<std::uintptr_t>(base) + size;  // stacks grow down
  // With a base of 0x10000, a size of 0x20000 and a local at 0x2F000, the depth is 0x30000 -
  // 0x2F000 = 4096 bytes.
  return top - reinterpret_cast<std::uintptr_t>(local);
}

void Probe() {
  if (!g_probe.load(std::memory_order_relaxed)) return;
  const char local = 0;
  const std::size_t depth = StackDepth(&local);
  std::size_t seen = g_deepest.load();
  // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a depth
  // at least as great.
  while (depth > seen && !g_deepest.compare_exchange_weak(seen, depth)) {
  }
}

void Wait() {
  const auto us = g_durationUs.load(std::memory_order_relaxed);
  if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace

void SetCallDuration(std::chrono::microseconds duration) { g_durationUs.store(duration.count()); }

std::uint64_t EventCounts() { return g_eventCounts.load(); }
std::uint64_t DevInfos() { return g_devInfos.load(); }

void Reset() {
  g_eventCounts.store(0);
  g_devInfos.store(0);
}

bool WaitForEventCounts(std::uint64_t count, std::chrono::milliseconds timeout) {
  // Polling keeps the counting calls free of any notification cost.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The count is tested before the deadline, so a count already reached returns true even with a
  // timeout of zero.
  while (g_eventCounts.load() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

void SetStackProbe(bool on) {
  // Cleared before the probe goes on; the other way round, a depth noted in between would be
  // wiped.
  if (on) g_deepest.store(0);
  g_probe.store(on);
}

std::size_t DeepestEntry() { return g_deepest.load(); }

}  // namespace counting_gndd

namespace gndd {

StatisticHandle Init(const char16_t*, int, const char*, const char*, std::uint32_t, int,
                     const char*, const char*, int, const char*) {
  return 1;
}

int SendInit(StatisticHandle, int) { return 0; }

int SendDevInfo(StatisticHandle, const DevInfoRecord*) {
  counting_gndd::Probe();
  counting_gndd::Wait();
  counting_gndd::g_devInfos.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int SendData(StatisticHandle, const char16_t*) { return 0; }

int EventCount(StatisticHandle, const char*, const char*, const DevInfoRecord*, int, const char*,
               int, const char*, int) {
  counting_gndd::Probe();
  counting_gndd::Wait();
  counting_gndd::g_eventCounts.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace gndd
