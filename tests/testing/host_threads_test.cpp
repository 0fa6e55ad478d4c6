// The host threads of a burst share their calls exactly, begin together, and stop cleanly,
// saying why, when one of them cannot start.
#include "numora_testing/host_threads.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

using namespace numora_testing;

namespace {

TEST(HostThreads, EveryCallIsFiredOnceAcrossTheThreads) {
  std::mutex mutex;
  std::multiset<std::pair<int, std::size_t>> calls;
  std::atomic<std::size_t> fired{0};
  const auto error = FireFromThreads(
      3, 10,
      [&](int thread, std::size_t i) {
        std::lock_guard lock(mutex);
        calls.insert({thread, i});
      },
      fired);
  EXPECT_FALSE(error.has_value());
  EXPECT_EQ(fired.load(), 10u);
  EXPECT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls.count({0, 3}), 1u);  // 10 = 4 + 3 + 3: the first thread takes the rest
  EXPECT_EQ(calls.count({1, 3}), 0u);
}

TEST(HostThreads, BeginOnGoAndAreFinishedOnlyOnceEveryShareIsMade) {
  std::atomic<std::size_t> fired{0};
  HostThreads hosts(
      3, 10, [](int, std::size_t) {}, &fired);
  EXPECT_FALSE(hosts.Finished()) << "the threads wait for Go()";
  EXPECT_EQ(fired.load(), 0u);
  hosts.Go();
  EXPECT_FALSE(hosts.Join().has_value());
  EXPECT_TRUE(hosts.Finished());
  EXPECT_EQ(fired.load(), 10u);
}

// Refuses the `refused`-th start as the system does when it has no thread to give.
ThreadStarter RefusingStart(int refused, int& started) {
  return [refused, &started](std::function<void()> body) {
    if (++started == refused) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

TEST(HostThreads, AThreadThatCannotStartStopsTheOthersAndJoinsThem) {
  // The threads that did start are held back until the refusal (at the start gate, and in
  // their first call should they pass it), so they are surely running when told to stop.
  std::mutex mutex;
  std::condition_variable refusedSeen;
  bool refused = false;
  int started = 0;
  const ThreadStarter refuseThird = [&, inner =
                                            RefusingStart(3, started)](std::function<void()> body) {
    try {
      return inner(std::move(body));
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        refused = true;
      }
      refusedSeen.notify_all();
      throw;
    }
  };
  std::atomic<std::size_t> fired{0};
  // Shares of 100 million calls each: only a stop ends the running threads before long.
  const auto error = FireFromThreads(
      8, 800'000'000,
      [&](int, std::size_t i) {
        if (i != 0) return;
        std::unique_lock lock(mutex);
        refusedSeen.wait(lock, [&] { return refused; });
      },
      fired, refuseThird);

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "cannot start host thread 3 of 8: " +
                        std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_EQ(started, 3);  // nothing was started after the refusal
  EXPECT_LT(fired.load(), 200'000'000u) << "the two running threads were not stopped early";
}

TEST(HostThreads, TheFirstThreadRefusedFiresNothing) {
  int started = 0;
  std::atomic<std::size_t> fired{0};
  const auto error = FireFromThreads(
      4, 100, [](int, std::size_t) {}, fired, RefusingStart(1, started));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(fired.load(), 0u);
}

}  // namespace
