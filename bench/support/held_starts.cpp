#include "support/held_starts.h"

#include <vector>

#include "host_framework/testing.h"

namespace bench {
namespace {

struct Start {
  void (*entry)(void*);
  void* arg;
};

// No lock: only the one benchmark thread starts workers while starts are held.
std::vector<Start> g_held;

bool Keep(void (*entry)(void*), void* arg) {
  g_held.push_back({entry, arg});
  return true;
}

}  // namespace

HeldStarts::HeldStarts(std::size_t capacity) {
  g_held.reserve(capacity);
  host_framework::SetNativeThreadStartForTesting(&Keep);
}

HeldStarts::~HeldStarts() {
  RunAll();
  host_framework::SetNativeThreadStartForTesting(nullptr);
}

std::size_t HeldStarts::Held() const { return g_held.size(); }
std::size_t HeldStarts::Capacity() const { return g_held.capacity(); }

void HeldStarts::RunAll() {
  for (const Start& start : g_held) start.entry(start.arg);
  g_held.clear();  // keeps the capacity
}

}  // namespace bench
