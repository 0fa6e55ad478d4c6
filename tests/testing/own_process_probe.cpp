// Probes for the main that gives each test a process of its own: one passes, one fails, one
// skips, and one checks that no other probe ran in its process. Started by the main's test,
// never by ctest.
#include <gtest/gtest.h>

namespace {

int g_probesInThisProcess = 0;

TEST(Probe, Passes) { ++g_probesInThisProcess; }

TEST(Probe, Fails) {
  ++g_probesInThisProcess;
  ADD_FAILURE() << "the probe's failure";
}

TEST(Probe, Skips) {
  ++g_probesInThisProcess;
  GTEST_SKIP() << "the probe's skip";
}

// Last, so that it would follow the others if they shared its process.
TEST(Probe, RunsAloneInItsProcess) { EXPECT_EQ(++g_probesInThisProcess, 1); }

}  // namespace
