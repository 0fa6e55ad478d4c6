// A shortage of threads that outlasts the retries: the first refused start waits through them,
// later starts in the shortage window try once and otherwise run on their caller at once, so a
// caller's cost per event stays that of running the worker itself. Nothing is lost, one line
// is logged per window, and retries come back when the window is over.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_retry_timing.h"
#include "host_framework/log.h"
#include "numora_testing/start_gate.h"
#include "refusing_thread_start.h"
#include "sync_helpers.h"
#include "worker_doubles.h"

using numora_testing::StartGate;

namespace {

using host_framework::RunningWorkers;
using host_framework::ThreadShortageWindow;
using host_framework::WaitForWorkers;

constexpr int kRetriesPerRefusal = 3;
constexpr int kWaitedPerRefusalMs = 1 + 4 + 16;

class ThreadShortageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForWorkers(kWaitTimeout)); }

  // Runs a worker that deletes itself; returns what Run() said.
  bool RunWorker(const std::string& name) {
    return (new ProbeWorker(name, report_, /*autoDelete=*/true))->Run();
  }

  int ActionsOnThisThread() const {
    int count = 0;
    for (const auto& action : report_.Actions())
      count += action.thread == std::this_thread::get_id();
    return count;
  }

  WorkerReport report_;
  ScopedFakeRetryTiming timing_;
};

TEST_F(ThreadShortageTest, CallersWaitOnlyOncePerWindowAndLoseNothing) {
  constexpr int kEvents = 2000;
  host_framework::LogCapture log;
  ScopedRefusingStart refusing(kRefuseAlways);

  for (int i = 0; i < kEvents; ++i) {
    ASSERT_FALSE(RunWorker("NumoraFucEventThread-" + std::to_string(i)));
  }

  // One retry sequence for the whole shortage, not one per event: about 21 ms / 2000 events
  // of waiting, where every event used to wait 21 ms.
  EXPECT_EQ(timing_.Waits(), kRetriesPerRefusal);
  EXPECT_EQ(timing_.WaitedMs(), kWaitedPerRefusalMs);
  EXPECT_EQ(ScopedRefusingStart::Attempts(), kEvents + kRetriesPerRefusal)
      << "each later start asks the system once";
  EXPECT_EQ(report_.Actions().size(), static_cast<std::size_t>(kEvents));
  EXPECT_EQ(ActionsOnThisThread(), kEvents);
  EXPECT_EQ(report_.Events().size(), 2u * kEvents) << "every worker ran and was destroyed";
  EXPECT_EQ(RunningWorkers(), 0u);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(WIDE_TEXT("NumoraFucEventThread-0;")), WideString::npos)
      << "the line names the first worker that fell back";
}

TEST_F(ThreadShortageTest, RetriesAndTheLineComeBackAfterTheWindow) {
  host_framework::LogCapture log;
  ScopedRefusingStart refusing(kRefuseAlways);
  ASSERT_FALSE(RunWorker("first"));
  timing_.Advance(ThreadShortageWindow() - std::chrono::milliseconds(kWaitedPerRefusalMs + 1));
  ASSERT_FALSE(RunWorker("last in the window"));
  EXPECT_EQ(timing_.Waits(), kRetriesPerRefusal);

  timing_.Advance(std::chrono::milliseconds(1));
  ASSERT_FALSE(RunWorker("after the window"));

  EXPECT_EQ(timing_.Waits(), 2 * kRetriesPerRefusal);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(WIDE_TEXT("after the window")), WideString::npos);
  EXPECT_EQ(ActionsOnThisThread(), 3);
}

TEST_F(ThreadShortageTest, AStartTheSystemAcceptsInTheWindowGetsItsThread) {
  host_framework::LogCapture log;
  {
    ScopedRefusingStart refusing(1 + kRetriesPerRefusal);  // the first worker gets none
    ASSERT_FALSE(RunWorker("refused"));

    EXPECT_TRUE(RunWorker("accepted"));

    EXPECT_EQ(ScopedRefusingStart::Attempts(), 1 + kRetriesPerRefusal + 1);
    ASSERT_TRUE(WaitForWorkers(kWaitTimeout));
  }
  EXPECT_EQ(timing_.Waits(), kRetriesPerRefusal);
  ASSERT_EQ(report_.Actions().size(), 2u);
  EXPECT_EQ(report_.Actions()[1].workerName, "accepted");
  EXPECT_NE(report_.Actions()[1].thread, std::this_thread::get_id());
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ThreadShortageTest, ARefusalThatARetryOvercameOpensTheWindowToo) {
  host_framework::LogCapture log;
  {
    ScopedRefusingStart refusing(1);
    EXPECT_TRUE(RunWorker("retried"));
    EXPECT_EQ(timing_.Waits(), 1);
    EXPECT_TRUE(log.Lines().empty()) << "nothing ran on the caller";

    g_refusalsLeft = 1;
    EXPECT_FALSE(RunWorker("refused in the window"));
    ASSERT_TRUE(WaitForWorkers(kWaitTimeout));
  }
  EXPECT_EQ(timing_.Waits(), 1) << "no waiting in the window";
  EXPECT_EQ(ActionsOnThisThread(), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ThreadShortageTest, CallersOnManyThreadsShareOneWindow) {
  constexpr int kCallers = 8;
  constexpr int kEventsEach = 250;
  host_framework::LogCapture log;
  ScopedRefusingStart refusing(kRefuseAlways);
  StartGate gate(kCallers);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      gate.ArriveAndWait();
      for (int i = 0; i < kEventsEach; ++i) {
        (new ProbeWorker("caller" + std::to_string(c), report_, /*autoDelete=*/true))->Run();
      }
    });
  }
  for (auto& caller : callers) caller.join();

  EXPECT_EQ(report_.Actions().size(), static_cast<std::size_t>(kCallers * kEventsEach));
  EXPECT_EQ(RunningWorkers(), 0u);
  EXPECT_EQ(timing_.Waits(), kRetriesPerRefusal) << "only the refusal that opened the window waits";
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
