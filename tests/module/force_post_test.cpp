// Forced uploads.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "numora/host/config.h"
#include "numora_testing/held_thread_starts.h"
#include "numora_testing/temp_dir.h"
#include "test_host.h"

using gndd_recorder::CallKind;

namespace {
// Checks that a forced upload reaches the library as one SendInit call carrying the caller's value
// and the reporter's handle. ForcePostData makes that call on a numbered worker thread, so its
// tests wait before they read the recorder, or hold the thread back to control the order;
// ForcePostDataProc makes it on the calling thread. The handle lives in the single reporter
// instance, so a test either needs a fresh process or sets the handle itself.
class ForcePost : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecorder(); }
};
}  // namespace

TEST_F(ForcePost, WorkerCallsSendInitWithHandleZeroBeforeStart) {
  REQUIRE_FRESH_PROCESS();
  Numora::GetInstance()->ForcePostData(5);
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kSendInit, 1, kWorkerTimeout));
  WaitForWorkersOrFail();
  const auto call = gndd_recorder::CallsOf(CallKind::kSendInit).at(0);
  EXPECT_EQ(call.handle, 0u);
  EXPECT_EQ(call.postValue, 5);
  EXPECT_TRUE(IsNumberedName(call.threadName, "NumoraForcePostDataThread-")) << call.threadName;
}

TEST_F(ForcePost, EachCallHasAWorkerOfItsOwnAndAnyValuePassesUnchanged) {
  Numora& n = *Numora::GetInstance();
  NumoraTestAccess::SetHandle(n, 9);
  const std::vector<int> values = {0, 1, -1, INT_MIN, INT_MAX, 1124};
  for (int v : values) n.ForcePostData(v);
  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kSendInit, values.size(), kWorkerTimeout));
  WaitForWorkersOrFail();

  // Workers may record in any order, so the values are compared as a multiset, which still notices
  // one that is lost or delivered twice.
  std::multiset<int> seen;
  std::set<std::string> names;
  for (const auto& call : gndd_recorder::CallsOf(CallKind::kSendInit)) {
    EXPECT_EQ(call.handle, 9u);
    seen.insert(call.postValue);
    names.insert(call.threadName);
    EXPECT_TRUE(IsNumberedName(call.threadName, "NumoraForcePostDataThread-")) << call.threadName;
  }
  EXPECT_EQ(seen, std::multiset<int>(values.begin(), values.end()));
  EXPECT_EQ(names.size(), values.size()) << "every worker has its own number";
}

TEST_F(ForcePost, WorkerReadsTheHandleWhenItRunsNotWhenCreated) {
  REQUIRE_FRESH_PROCESS();
  TempDir data;
  CConfig::GetInstance()->_strDataDir = data.HostDir();
  Numora& n = *Numora::GetInstance();
  {
    // Keeps the worker from running until RunAll. Meanwhile Start changes the handle from 0 to
    // 0xabc, so a worker that had captured the handle at creation would record 0 instead.
    HeldThreadStarts held;
    n.ForcePostData(3);
    ASSERT_EQ(held.Held(), 1u);
    gndd_recorder::SetInitResult(0xabc);
    n.Start();
    held.RunAll();
  }
  const auto call = gndd_recorder::CallsOf(CallKind::kSendInit).at(0);
  EXPECT_EQ(call.handle, 0xabcu);
  EXPECT_EQ(call.postValue, 3);
}

TEST_F(ForcePost, ProcCallsSendInitBeforeReturningOnTheCallersThread) {
  Numora& n = *Numora::GetInstance();
  NumoraTestAccess::SetHandle(n, 0);
  n.ForcePostDataProc(-8);
  NumoraTestAccess::SetHandle(n, 12);
  n.ForcePostDataProc(8);

  // No wait is needed: both calls were recorded before ForcePostDataProc returned, and in the
  // order they were made.
  const auto calls = gndd_recorder::CallsOf(CallKind::kSendInit);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].handle, 0u);
  EXPECT_EQ(calls[0].postValue, -8);
  EXPECT_EQ(calls[1].handle, 12u);
  EXPECT_EQ(calls[1].postValue, 8);
  EXPECT_EQ(calls[0].threadName, "") << "not a worker";
}
