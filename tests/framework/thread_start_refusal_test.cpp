// When the system refuses a thread: a few refusals are retried, and a worker that still
// cannot get one runs on the caller's thread, is destroyed as usual and is reported once.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_framework/log.h"
#include "refusing_thread_start.h"
#include "sync_helpers.h"
#include "worker_doubles.h"

namespace {

using host_framework::RunningWorkers;
using host_framework::WaitForWorkers;

// ScopedRefusingStart turns down a chosen number of thread starts, and the tests check where a
// ProbeWorker then runs. Run() returns true when the worker got its own thread and false when its
// action ran on the caller. The worker writes to a WorkerReport that must outlive it, and
// LogCapture collects the lines logged meanwhile. A worker with its own thread finishes at its own
// pace, so its report is read only after WaitForWorkers.
struct RefusalCase {
  std::string name;
  int refusals;
  bool getsAThread;
};

void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class ThreadStartRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForWorkers(kWaitTimeout)); }

  WorkerReport report_;
};

TEST_P(ThreadStartRefusalTest, WorkIsNeverLostAndAFallbackIsReportedOnce) {
  const std::string workerName = "NumoraForcePostDataThread-7";
  host_framework::LogCapture log;
  {
    ScopedRefusingStart refusing(GetParam().refusals);
    // The worker deletes itself, so the pointer must not be used once Run() has been called.
    auto* worker = new ProbeWorker(workerName, report_, /*autoDelete=*/true);

    const bool started = worker->Run();

    EXPECT_EQ(started, GetParam().getsAThread);
    // Only the fallback can be checked this early; a worker on its own thread may still be busy
    // here.
    if (!GetParam().getsAThread) {
      EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}))
          << "done and destroyed before Run returns";
    }
    ASSERT_TRUE(WaitForWorkers(kWaitTimeout));
  }

  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
  ASSERT_EQ(report_.Actions().size(), 1u);
  const WorkerReport::Action action = report_.Actions()[0];
  EXPECT_EQ(action.workerName, workerName);
  EXPECT_EQ(RunningWorkers(), 0u);
  // In the fallback case Action ran on this very thread, so its worker name must be gone again.
  EXPECT_EQ(host_framework::CurrentWorkerName(), "");

  if (GetParam().getsAThread) {
    EXPECT_NE(action.thread, std::this_thread::get_id());
    // Each refusal costs one attempt and the accepted start one more: two refusals make three
    // attempts.
    EXPECT_EQ(ScopedRefusingStart::Attempts(), GetParam().refusals + 1);
    EXPECT_TRUE(log.Lines().empty());
  } else {
    EXPECT_EQ(action.thread, std::this_thread::get_id());
    EXPECT_GT(ScopedRefusingStart::Attempts(), 1) << "a refusal is retried before giving up";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(WIDE_TEXT("NumoraForcePostDataThread-7")), WideString::npos)
        << "the line names the thread";
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, ThreadStartRefusalTest,
                         ::testing::Values(RefusalCase{"RefusedOnce", 1, true},
                                           RefusalCase{"RefusedTwice", 2, true},
                                           RefusalCase{"AlwaysRefused", kRefuseAlways, false}),
                         [](const auto& info) { return info.param.name; });

// The report is declared before the worker because the worker's destructor still writes to it.
TEST(ThreadStartRefusal, WorkerThatKeepsItselfIsFinishedWhenRunFallsBack) {
  WorkerReport report;
  host_framework::LogCapture log;
  ScopedRefusingStart refusing(kRefuseAlways);
  auto worker = std::make_unique<ProbeWorker>("KeptWorker", report, /*autoDelete=*/false);

  EXPECT_FALSE(worker->Run());

  // A timeout of zero leaves no time to wait, so the worker must already count as finished.
  EXPECT_TRUE(worker->WaitExit(0));
  // No "destroyed" yet: the unique_ptr owns this worker until the test ends.
  EXPECT_EQ(report.Events(), std::vector<std::string>{"action"});
  EXPECT_EQ(RunningWorkers(), 0u);
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
