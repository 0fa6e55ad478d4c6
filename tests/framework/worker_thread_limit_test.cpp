// The limit on workers with a thread of their own: past it a worker runs on its caller, as when
// the system refuses a thread, nothing is lost, and one line is logged per episode at the
// limit. The thread start is the test's: it keeps each start, so that places stay taken until
// the test runs the kept workers, and every figure is a count, not a time.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_retry_timing.h"
#include "host_framework/log.h"
#include "host_framework/testing.h"
#include "numora/host/utilities.h"
#include "sync_helpers.h"
#include "worker_doubles.h"

namespace {

using host_framework::GetWorkerCountsForTesting;
using host_framework::RunningWorkers;
using host_framework::WaitForWorkers;

struct KeptStart {
  void (*entry)(void*);
  void* arg;
};
// Only the test's thread starts workers here, one at a time.
std::vector<KeptStart> g_kept;

bool KeepStart(void (*entry)(void*), void* arg) {
  g_kept.push_back({entry, arg});
  return true;
}

class WorkerThreadLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitForWorkers(kWaitTimeout));
    host_framework::ResetWorkerCountsForTesting();
    host_framework::SetNativeThreadStartForTesting(&KeepStart);
  }
  void TearDown() override {
    RunKept(g_kept.size());
    host_framework::SetNativeThreadStartForTesting(nullptr);
    host_framework::SetWorkerThreadLimit(host_framework::kDefaultWorkerThreadLimit);
    EXPECT_EQ(RunningWorkers(), 0u);
  }

  // Starts a worker that deletes itself; returns whether it got a thread of its own.
  bool Start(const std::string& name) {
    return (new ProbeWorker(name, report_, /*autoDelete=*/true))->Run();
  }
  // Runs the oldest `count` kept workers as their threads would, freeing their places.
  static void RunKept(std::size_t count) {
    const std::vector<KeptStart> running(g_kept.begin(),
                                         g_kept.begin() + static_cast<std::ptrdiff_t>(count));
    g_kept.erase(g_kept.begin(), g_kept.begin() + static_cast<std::ptrdiff_t>(count));
    for (const KeptStart& start : running) start.entry(start.arg);
  }
  std::size_t ActionsOnThisThread() const {
    std::size_t count = 0;
    for (const auto& action : report_.Actions())
      count += action.thread == std::this_thread::get_id();
    return count;
  }

  WorkerReport report_;
};

struct LimitCase {
  const char* name;
  std::size_t limit;
  std::size_t effective;  // what the framework takes it as
  std::size_t workers;
};

class WorkerThreadLimitCases : public WorkerThreadLimitTest,
                               public ::testing::WithParamInterface<LimitCase> {};

TEST_P(WorkerThreadLimitCases, WorkersPastTheLimitRunOnTheirCallerAndNoneIsLost) {
  const LimitCase& c = GetParam();
  host_framework::LogCapture log;
  host_framework::SetWorkerThreadLimit(c.limit);
  EXPECT_EQ(host_framework::WorkerThreadLimit(), c.effective);

  std::size_t ownThreads = 0;
  for (std::size_t i = 0; i < c.workers; ++i) {
    ownThreads += Start("NumoraFucEventThread-" + std::to_string(i)) ? 1 : 0;
  }

  EXPECT_EQ(ownThreads, c.effective);
  EXPECT_EQ(g_kept.size(), c.effective) << "only the first ones asked for a thread";
  EXPECT_EQ(ActionsOnThisThread(), c.workers - c.effective) << "the rest ran before Run returned";
  EXPECT_EQ(RunningWorkers(), c.effective);
  const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
  EXPECT_EQ(counts.started, c.workers);
  EXPECT_EQ(counts.onOwnThread, c.effective);
  EXPECT_EQ(counts.onCallerAtLimit, c.workers - c.effective);
  EXPECT_EQ(counts.onCallerRefused, 0u);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << "one line for the episode";
  const WideString first = WIDE_TEXT("NumoraFucEventThread-") +
                           CCodeOperation::UTF_8ToUnicode(std::to_string(c.effective)) +
                           WIDE_TEXT(" on the calling thread");
  EXPECT_NE(lines[0].find(first), WideString::npos) << "it names the first worker past the limit";

  RunKept(g_kept.size());
  EXPECT_EQ(report_.Actions().size(), c.workers);
  EXPECT_EQ(report_.Events().size(), 2 * c.workers) << "every worker ran and was destroyed";
}

INSTANTIATE_TEST_SUITE_P(Limits, WorkerThreadLimitCases,
                         ::testing::Values(LimitCase{"One", 1, 1, 3}, LimitCase{"Four", 4, 4, 10},
                                           LimitCase{"ZeroIsTakenAsOne", 0, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerThreadLimitTest, AnEpisodeLastsUntilHalfTheLimitHaveThreadsAndEachLogsOneLine) {
  host_framework::LogCapture log;
  host_framework::SetWorkerThreadLimit(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Start("held-" + std::to_string(i)));
  EXPECT_FALSE(Start("first past the limit"));

  RunKept(1);  // 3 of 4 have threads: the episode goes on
  EXPECT_TRUE(Start("takes the freed place"));
  EXPECT_FALSE(Start("past the limit again, in the same episode"));
  EXPECT_EQ(log.Lines().size(), 1u);

  RunKept(2);  // 2 of 4, half the limit: the episode is over
  EXPECT_TRUE(Start("after the episode, 1"));
  EXPECT_TRUE(Start("after the episode, 2"));
  EXPECT_FALSE(Start("past the limit in a new episode"));

  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(WIDE_TEXT("first past the limit")), WideString::npos);
  EXPECT_NE(lines[1].find(WIDE_TEXT("past the limit in a new episode")), WideString::npos);
  EXPECT_EQ(GetWorkerCountsForTesting().onCallerAtLimit, 3u);
}

TEST_F(WorkerThreadLimitTest, ARaisedLimitGivesTheNextWorkersThreadsAgain) {
  host_framework::SetWorkerThreadLimit(2);
  ASSERT_TRUE(Start("a"));
  ASSERT_TRUE(Start("b"));
  ASSERT_FALSE(Start("c"));
  host_framework::SetWorkerThreadLimit(3);
  EXPECT_TRUE(Start("d"));
  EXPECT_FALSE(Start("e"));
  host_framework::SetWorkerThreadLimit(std::numeric_limits<std::size_t>::max());
  EXPECT_TRUE(Start("f"));
  EXPECT_EQ(GetWorkerCountsForTesting().onOwnThread, 4u);
}

TEST_F(WorkerThreadLimitTest, ARefusedThreadGivesItsPlaceBack) {
  ScopedFakeRetryTiming timing;  // the refusal's retries wait on the test's clock
  host_framework::SetWorkerThreadLimit(1);
  host_framework::SetNativeThreadStartForTesting(
      [](void (*)(void*), void*) { return false; });  // the system refuses every thread
  EXPECT_FALSE(Start("refused"));
  host_framework::SetNativeThreadStartForTesting(&KeepStart);  // ends the shortage too
  EXPECT_TRUE(Start("gets the place")) << "the refused worker did not keep it";
  const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
  EXPECT_EQ(counts.onCallerRefused, 1u);
  EXPECT_EQ(counts.onCallerAtLimit, 0u);
}

// What a worker reports it dropped is counted by cause, and the first failure of each cause is
// logged, once.
TEST_F(WorkerThreadLimitTest, ReportedFailuresAreCountedByCauseAndTheFirstOfEachIsLogged) {
  host_framework::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    BaseThread::ReportFailure(("out-of-memory-" + std::to_string(i)).c_str(),
                              WorkFailure::kOutOfMemory);
    BaseThread::ReportFailure(("failing-" + std::to_string(i)).c_str(),
                              WorkFailure::kOtherException);
  }
  const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
  EXPECT_EQ(counts.failedOutOfMemory, 3u);
  EXPECT_EQ(counts.failedOtherException, 3u);
  EXPECT_EQ(log.Lines(),
            (std::vector<WideString>{
                WIDE_TEXT("out-of-memory-0 ran out of memory: its work was dropped. Later failures "
                          "of this kind are counted, not logged."),
                WIDE_TEXT("failing-0 failed with an exception: its work was dropped. Later "
                          "failures of this kind are counted, not logged.")}));
}

// An exception that leaves Action() is the framework's to catch: the worker is destroyed as
// usual and its dropped work counted. Not on Windows, where each DLL has a C++ runtime of its
// own and an exception does not unwind from the test's code into the framework's DLL: there,
// workers catch their own (as the module's do) and report them.
TEST_F(WorkerThreadLimitTest, AnExceptionLeavingActionIsCaughtCountedAndTheWorkerDestroyed) {
#if defined(_WIN32)
  GTEST_SKIP() << "exceptions do not cross from the program into the framework's DLL";
#else
  host_framework::SetNativeThreadStartForTesting(nullptr);
  host_framework::LogCapture log;
  (new ProbeWorker("out-of-memory", report_, true, [](ProbeWorker&) {
    throw std::bad_alloc();
  }))->Run();
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));
  (new ProbeWorker("failing", report_, true, [](ProbeWorker&) {
    throw std::runtime_error("broken");
  }))->Run();
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  EXPECT_EQ(report_.Events().size(), 4u) << "both ran and were destroyed";
  const host_framework::WorkerCounts counts = GetWorkerCountsForTesting();
  EXPECT_EQ(counts.failedOutOfMemory, 1u);
  EXPECT_EQ(counts.failedOtherException, 1u);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind(WIDE_TEXT("out-of-memory ran out of memory"), 0), 0u);
  EXPECT_EQ(lines[1].rfind(WIDE_TEXT("failing failed with an exception"), 0), 0u);
#endif
}

}  // namespace
