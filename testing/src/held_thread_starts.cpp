#include "numora_testing/held_thread_starts.h"

#include <mutex>
#include <utility>
#include <vector>

#include "host_framework/testing.h"

namespace {

struct Held {
  void (*entry)(void*);
  void* arg;
};

std::mutex g_mutex;
std::vector<Held> g_held;

bool Hold(void (*entry)(void*), void* arg) {
  std::lock_guard lock(g_mutex);
  g_held.push_back({entry, arg});
  return true;
}

}  // namespace

HeldThreadStarts::HeldThreadStarts() { host_framework::SetNativeThreadStartForTesting(&Hold); }

HeldThreadStarts::~HeldThreadStarts() {
  RunAll();
  host_framework::SetNativeThreadStartForTesting(nullptr);
}

std::size_t HeldThreadStarts::Held() const {
  std::lock_guard lock(g_mutex);
  return g_held.size();
}

void HeldThreadStarts::RunAll() {
  std::vector<::Held> held;
  {
    std::lock_guard lock(g_mutex);
    held.swap(g_held);
  }
  for (const auto& start : held) start.entry(start.arg);
}
