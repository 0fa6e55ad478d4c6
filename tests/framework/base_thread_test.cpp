// Workers: one new thread each, named, on a small stack, destroyed by the framework when they
// ask for it; and thread numbers that never repeat.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/message_center.h"
#include "sync_helpers.h"
#include "worker_doubles.h"

namespace {

using host_framework::RunningWorkers;
using host_framework::WaitForWorkers;

class BaseThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForWorkers(kWaitTimeout)); }
  void TearDown() override { EXPECT_TRUE(WaitForWorkers(kWaitTimeout)); }

  WorkerReport report_;
};

TEST_F(BaseThreadTest, RunCallsActionOnceOnANewThreadAndThenDestroysTheWorker) {
  auto* worker = new ProbeWorker("NumoraThread", report_, /*autoDelete=*/true);

  EXPECT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  // Destroyed through BaseThread's virtual destructor, and only after Action returned.
  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
  ASSERT_EQ(report_.Actions().size(), 1u);
  EXPECT_NE(report_.Actions()[0].thread, std::this_thread::get_id());
  EXPECT_EQ(RunningWorkers(), 0u);
}

struct NameCase {
  std::string caseName;
  std::string workerName;
  std::string osName;  // Linux keeps 15 characters
};

class WorkerNameTest : public BaseThreadTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WorkerNameTest, ThreadCarriesTheWorkersNameCutToWhatTheOsKeeps) {
  const std::string callerName = OsThreadName();
  auto* worker = new ProbeWorker(GetParam().workerName, report_, true);

  ASSERT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  ASSERT_EQ(report_.Actions().size(), 1u);
  EXPECT_EQ(report_.Actions()[0].osName, GetParam().osName);
  EXPECT_EQ(report_.Actions()[0].workerName, GetParam().workerName);
  EXPECT_EQ(host_framework::CurrentWorkerName(), "") << "the test thread is no worker";
  EXPECT_EQ(OsThreadName(), callerName) << "starting a worker must not rename the caller";
}

INSTANTIATE_TEST_SUITE_P(
    Names, WorkerNameTest,
    ::testing::Values(NameCase{"Short", "NumoraThread", "NumoraThread"},
                      NameCase{"FifteenCharacters", "NumoraWorker-15", "NumoraWorker-15"},
                      NameCase{"SixteenCharacters", "NumoraWorker-160", "NumoraWorker-16"},
                      NameCase{"Numbered", "NumoraFucEventThread-12345", "NumoraFucEventT"}),
    [](const auto& info) { return info.param.caseName; });

TEST_F(BaseThreadTest, WorkerRunsOnTheFrameworksSmallStack) {
  // Far below the 8 MiB default: hundreds of overlapping workers must fit a 32-bit process.
  EXPECT_LE(host_framework::WorkerStackSize(), 1024u * 1024u);
  auto* worker = new ProbeWorker("NumoraThread", report_, true);

  ASSERT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  ASSERT_EQ(report_.Actions().size(), 1u);
  const std::size_t stack = report_.Actions()[0].stackSize;
  EXPECT_GE(stack, host_framework::WorkerStackSize());
  EXPECT_LT(stack, host_framework::WorkerStackSize() + 64u * 1024u);
}

TEST_F(BaseThreadTest, WorkerThatKeepsItselfIsWaitedForAndReleasedByItsOwner) {
  Gate release;
  auto worker = std::make_unique<ProbeWorker>("KeptWorker", report_, /*autoDelete=*/false,
                                              [&](ProbeWorker&) { EXPECT_TRUE(release.Wait()); });

  ASSERT_TRUE(worker->Run());
  EXPECT_FALSE(worker->WaitExit(1)) << "Action is still held";
  EXPECT_FALSE(WaitForWorkers(std::chrono::milliseconds(1)));
  EXPECT_EQ(RunningWorkers(), 1u);

  release.Open();
  ASSERT_TRUE(worker->WaitExit(30000));
  EXPECT_TRUE(worker->WaitExit(0)) << "stays finished";
  EXPECT_EQ(RunningWorkers(), 0u);
  EXPECT_EQ(report_.Events(), std::vector<std::string>{"action"}) << "not the framework's to free";

  worker.reset();
  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
}

TEST_F(BaseThreadTest, LongActionSeesTheExitRequest) {
  Gate started;
  std::atomic<bool> exitSeenAtStart{true};
  auto worker = std::make_unique<ProbeWorker>("PollingWorker", report_, false,
                                              [&](ProbeWorker& self) {
                                                exitSeenAtStart = self.CheckExit();
                                                started.Open();
                                                while (!self.CheckExit()) std::this_thread::yield();
                                              });

  ASSERT_TRUE(worker->Run());
  ASSERT_TRUE(started.Wait());
  worker->Exit();

  EXPECT_TRUE(worker->WaitExit(30000));
  EXPECT_FALSE(exitSeenAtStart.load());
}

TEST_F(BaseThreadTest, OverlappingWorkersEachHaveAThreadOfTheirOwn) {
  constexpr int kWorkers = 8;
  Arrivals arrived;
  Gate release;
  host_framework::ResetPeakRunningWorkers();

  for (int i = 0; i < kWorkers; ++i) {
    auto* worker = new ProbeWorker("Overlap-" + std::to_string(i), report_, true,
                                   [&](ProbeWorker&) {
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

  std::set<std::thread::id> threads;
  for (const auto& action : report_.Actions()) threads.insert(action.thread);
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kWorkers));
  EXPECT_EQ(report_.Events().size(), 2u * kWorkers);
  EXPECT_EQ(RunningWorkers(), 0u);
}

TEST_F(BaseThreadTest, ThrowingActionIsContainedAndTheWorkerStillDestroyed) {
  auto* worker = new ProbeWorker("ThrowingWorker", report_, true,
                                 [](ProbeWorker&) { throw std::runtime_error("worker failed"); });

  ASSERT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
}

TEST(ThreadNumberTest, GetGuidNeverRepeatsAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<int>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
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
