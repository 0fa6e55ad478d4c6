// What a worker's POSIX thread looks like from inside: its name as the OS keeps it and the
// framework's small stack; and an Action that throws.
#include <gtest/gtest.h>
#include <pthread.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "host_framework/log.h"
#include "refusing_thread_start.h"
#include "sync_helpers.h"
#include "worker_doubles.h"

namespace {

using host_framework::WaitForWorkers;

std::string OsThreadName() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// What the worker's own thread saw, written inside Action and read after WaitForWorkers.
struct ThreadFacts {
  std::string osName;
  std::size_t stackSize = 0;
};

class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WaitForWorkers(kWaitTimeout)); }

  // Runs one self-deleting worker with this name and returns what its thread saw.
  ThreadFacts RunWorker(const std::string& name) {
    ThreadFacts facts;
    auto* worker = new ProbeWorker(name, report_, /*autoDelete=*/true, [&facts](ProbeWorker&) {
      facts.osName = OsThreadName();
      facts.stackSize = OwnStackSize();
    });
    EXPECT_TRUE(worker->Run());
    EXPECT_TRUE(WaitForWorkers(kWaitTimeout));
    return facts;
  }

  WorkerReport report_;
};

struct NameCase {
  std::string caseName;
  std::string workerName;
  std::string osName;  // Linux keeps 15 characters
};

void PrintTo(const NameCase& row, std::ostream* os) { *os << row.caseName; }

class WorkerNameTest : public WorkerThreadTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WorkerNameTest, ThreadCarriesTheWorkersNameCutToWhatTheOsKeeps) {
  const std::string callerName = OsThreadName();

  const ThreadFacts facts = RunWorker(GetParam().workerName);

  EXPECT_EQ(facts.osName, GetParam().osName);
  ASSERT_EQ(report_.Actions().size(), 1u);
  EXPECT_EQ(report_.Actions()[0].workerName, GetParam().workerName) << "the full name";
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

TEST_F(WorkerThreadTest, WorkerRunsOnTheFrameworksSmallStack) {
  // Far below the 8 MiB default: hundreds of overlapping workers must fit a 32-bit process.
  EXPECT_LE(host_framework::WorkerStackSize(), 1024u * 1024u);

  const ThreadFacts facts = RunWorker("NumoraThread");

  EXPECT_GE(facts.stackSize, host_framework::WorkerStackSize());
  EXPECT_LT(facts.stackSize, host_framework::WorkerStackSize() + 64u * 1024u);
}

TEST_F(WorkerThreadTest, WorkerRunOnTheCallersThreadLeavesTheCallersNameAlone) {
  const std::string callerName = OsThreadName();
  std::string nameInsideAction;
  {
    host_framework::LogCapture log;  // the fallback's report line
    ScopedRefusingStart refusing(kRefuseAlways);
    auto* worker = new ProbeWorker("NumoraForcePostDataThread-3", report_, true,
                                   [&](ProbeWorker&) { nameInsideAction = OsThreadName(); });
    EXPECT_FALSE(worker->Run());
  }

  EXPECT_EQ(nameInsideAction, callerName);
  EXPECT_EQ(OsThreadName(), callerName);
  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
}

// An exception can cross from the test into the framework's library only where the C++ runtime
// is shared between them, as it is here.
TEST_F(WorkerThreadTest, ThrowingActionIsContainedAndTheWorkerStillDestroyed) {
  auto* worker = new ProbeWorker("ThrowingWorker", report_, true,
                                 [](ProbeWorker&) { throw std::runtime_error("worker failed"); });

  ASSERT_TRUE(worker->Run());
  ASSERT_TRUE(WaitForWorkers(kWaitTimeout));

  EXPECT_EQ(report_.Events(), (std::vector<std::string>{"action", "destroyed"}));
}

}  // namespace
