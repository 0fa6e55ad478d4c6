// Workers: one new thread each, destroyed by the framework when they ask for it, waited for
// without sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sync_helpers.h"
#include "worker_doubles.h"

namespace {

using host_framework::RunningWorkers;
using host_framework::WaitForWorkers;

// The worker count is shared by the process, so a worker left over from one test would upset the
// next one's numbers. Waiting in TearDown also keeps report_ alive until the workers that write to
// it are done.
class BaseThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForWorkers(kWaitTimeout)); }
  void TearDown() override { EXPECT_TRUE(WaitForWorkers(kWaitTimeout)); }

  WorkerReport report_;
};

TEST_F(BaseThreadTest, RunCallsActionOnceOnANewThreadAndThenDestroysTheWorker) {
  // The worker is destroyed by the framework, possibly before Run has returned here, so the
  // pointer must not be used after that call.
  auto* worker = new ProbeWorker("NumoraThread", report_, /*autoDelete=*/true);

  EXPECT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  // Destroyed through BaseThread's virtual destructor, and only after Action returned.
  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(report_.Actions().size(), 1u);
  EXPECT_NE(report_.Actions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(RunningWorkers(), 0u);
}

TEST_F(BaseThreadTest, WorkerThatKeepsItselfIsWaitedForAndReleasedByItsOwner) {
  // Declared before the worker, whose action refers to it, so that it is destroyed after the
  // worker.
  Gate release;
  auto worker = std::make_unique<ProbeWorker>("KeptWorker", report_, /*autoDelete=*/false,
                                              [&](ProbeWorker&) { EXPECT_TRUE(release.Wait()); });

  ASSERT_TRUE(worker->Run());
  // The gate is still closed, so these short waits have to time out, and the worker must still
  // count as running.
  EXPECT_FALSE(worker->WaitExit(1)) << "Action is still held";
  EXPECT_FALSE(WaitForWorkers(std::chrono::milliseconds(1)));
  EXPECT_EQ(RunningWorkers(), 1u);

  release.Open();
  ASSERT_TRUE(worker->WaitExit(30000));
  EXPECT_TRUE(worker->WaitExit(0)) << "stays finished";
  EXPECT_EQ(RunningWorkers(), 0u);
  EXPECT_EQ(report_.Events(), std::vector<std::string>{"action"}) << "not the framework's to free";

  // "destroyed" may appear only now, when the owner lets go of the worker.
  worker.reset();
  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
}

TEST_F(BaseThreadTest, LongActionSeesTheExitRequest) {
  Gate started;
  // Starts as true, so the final check passes only if the action really ran and saw no exit
  // request.
  std::atomic<bool> exitSeenAtStart{true};
  auto worker =
      std::make_unique<ProbeWorker>("PollingWorker", report_, false, [&](ProbeWorker& self) {
        exitSeenAtStart = self.CheckExit();
        started.Open();
        while (!self.CheckExit()) std::this_thread::yield();
      });

  ASSERT_TRUE(worker->Run());
  // Exit must come after the action's first CheckExit; without this wait the request could already
  // be visible at the start.
  ASSERT_TRUE(started.Wait());
  worker->Exit();

  EXPECT_TRUE(worker->WaitExit(30000));
  EXPECT_FALSE(exitSeenAtStart.load());
}

TEST_F(BaseThreadTest, OverlappingWorkersEachHaveAThreadOfTheirOwn) {
  constexpr int kWorkers = 8;
  Arrivals arrived;
  Gate release;
  // Earlier tests may have raised the peak, which would let the check below pass without eight
  // workers here.
  host_framework::ResetPeakRunningWorkers();

  for (int i = 0; i < kWorkers; ++i) {
    auto* worker =
        new ProbeWorker("Overlap-" + std::to_string(i), report_, true, [&](ProbeWorker&) {
          // The worker arrives first and then blocks, so eight arrivals mean that eight actions
          // are in progress together.
          arrived.Arrive();
          EXPECT_TRUE(release.Wait());
        });
    ASSERT_TRUE(worker->Run());
  }
  // Every worker is inside Action at once: no queue or pool holds any of them back.
  ASSERT_TRUE(arrived.WaitFor(kWorkers));
  EXPECT_EQ(RunningWorkers(), static_cast<std::size_t>(kWorkers));
  EXPECT_GE(host_framework::PeakRunningWorkers(), static_cast<std::size_t>(kWorkers));
  release.Open();
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  // A thread id may be reused once its thread has ended. These threads were all alive together
  // until the gate opened, so eight different ids prove eight threads.
  std::set<std::thread::id> threads;
  for (const auto& action : report_.Actions()) threads.insert(action.thread);
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kWorkers));
  // One "action" and one "destroyed" for each worker, 16 in total.
  EXPECT_EQ(report_.Events().size(), 2u * kWorkers);
  EXPECT_EQ(RunningWorkers(), 0u);
}

}  // namespace
