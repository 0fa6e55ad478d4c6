// Thread numbers: fresh on every call, from any thread.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "numora/host/message_center.h"

namespace {

// Eight threads draw 2000 numbers each from the one thread manager, and the set built after the
// joins must hold 16000 values, since a repeat would shrink it.
TEST(ThreadNumberTest, GetGuidNeverRepeatsAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<int>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, so no lock is needed; t is copied because
    // the loop changes it.
    threads.emplace_back([&numbers, t] {
      for (int i = 0; i < kPerThread; ++i) {
        numbers[t].push_back(Singleton::GetThreadManager()->GetGUID());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<int> distinct;
  for (const auto& perThread : numbers) distinct.insert(perThread.begin(), perThread.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(Singleton::GetThreadManager(), Singleton::GetThreadManager());
}

}  // namespace
