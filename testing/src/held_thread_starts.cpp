#include "numora_testing/held_thread_starts.h"

#include <cstddef>
#include <limits>
#include <vector>

#include "host_framework/testing.h"
#include "host_framework/workers.h"

namespace numora_testing {
namespace {

struct Start {
  void (*entry)(void*);
  void* arg;
};

// The seam takes a plain function, so the kept starts are the process's. Two lists, both
// reserved: RunAll runs one while workers it runs may add to the other.
std::vector<Start> g_held;
std::vector<Start> g_running;
std::size_t g_limitBefore = 0;

bool Keep(void (*entry)(void*), void* arg) {
  g_held.push_back({entry, arg});
  return true;
}

}  // namespace

HeldThreadStarts::HeldThreadStarts(std::size_t capacity) {
  g_held.reserve(capacity);
  g_running.reserve(capacity);
  g_limitBefore = host_framework::WorkerThreadLimit();
  host_framework::SetWorkerThreadLimit(std::numeric_limits<std::size_t>::max());
  host_framework::SetNativeThreadStartForTesting(&Keep);
}

HeldThreadStarts::~HeldThreadStarts() {
  RunAll();
  host_framework::SetNativeThreadStartForTesting(nullptr);
  host_framework::SetWorkerThreadLimit(g_limitBefore);
}

std::size_t HeldThreadStarts::Held() const { return g_held.size(); }

std::size_t HeldThreadStarts::Capacity() const { return g_held.capacity(); }

void HeldThreadStarts::RunAll() {
  while (!g_held.empty()) {
    g_running.swap(g_held);
    for (const Start& start : g_running) start.entry(start.arg);
    g_running.clear();  // keeps the capacity
  }
}

}  // namespace numora_testing
