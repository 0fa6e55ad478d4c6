// An allocator that fails on request, for the out-of-memory test: the program's operator new
// (failing_allocator.cpp, a file of its own so that no call is inlined against its pair) and
// SQLite's allocator both ask it. Disarmed, it only counts.
#pragma once

#include <atomic>

namespace failing_allocator {

enum class Source { kOperatorNew, kSqlite };

struct Fault {
  std::atomic<Source> source{Source::kOperatorNew};
  std::atomic<bool> armed{false};
  std::atomic<bool> persistent{false};  // every allocation after the Nth fails too
  std::atomic<long> countdown{0};       // the Nth allocation from arming fails
  std::atomic<long> counted{0};

  bool Fails(Source from) {
    if (!armed.load(std::memory_order_relaxed) || source.load() != from) return false;
    counted.fetch_add(1, std::memory_order_relaxed);
    const long left = countdown.fetch_sub(1) - 1;
    return left == 0 || (left < 0 && persistent.load());
  }
};

extern Fault g_fault;

}  // namespace failing_allocator
