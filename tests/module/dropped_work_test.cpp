// Work the module cannot do is dropped without an exception reaching the host, and said: the
// framework counts it by cause and logs the first failure of each. Here the host's device cache
// throws while the module asks it about a phone, on a function event's worker and on the hub's
// thread for a device report. (POSIX only: see the skip.)
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "host_framework/log.h"
#include "host_framework/testing.h"
#include "numora/host/utilities.h"
#include "test_host.h"

using gndd_recorder::CallKind;

namespace {

// A device cache that throws what it is given for one phone and answers for the others.
class ThrowingCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  ThrowingCache(WideString failing, bool outOfMemory)
      : failing_(std::move(failing)), outOfMemory_(outOfMemory) {}

  bool ProvideData(RequestDeviceInfoCacheMsg* message) override {
    if (message->deviceId != failing_) {
      message->info = MakeAndroid(WIDE_TEXT("imei-") + message->deviceId);
      return true;
    }
    if (outOfMemory_) throw std::bad_alloc();
    throw std::runtime_error("the cache broke");
  }

 private:
  const WideString failing_;
  const bool outOfMemory_;
};

struct DroppedCase {
  const char* name;
  bool outOfMemory;
  bool deviceReport;     // else a function event
  const char* loggedAs;  // the operation that the log line names
};

class DroppedWork : public ::testing::TestWithParam<DroppedCase> {
 protected:
  void SetUp() override {
    ResetRecorder();
    host_framework::ResetWorkerCountsForTesting();
  }
};

TEST_P(DroppedWork, IsCountedByCauseAndLoggedOnceWhileTheRestIsDelivered) {
#if defined(_WIN32)
  // The cache's exception would have to unwind through the framework's hub, a DLL with a C++
  // runtime of its own, which it cannot.
  GTEST_SKIP() << "an exception does not pass through the framework's DLL on Windows";
#endif
  const DroppedCase& c = GetParam();
  ThrowingCache cache(WIDE_TEXT("failing"), c.outOfMemory);
  Numora& n = ReporterWithHandle(0x21);
  host_framework::LogCapture log;

  if (c.deviceReport) {
    EXPECT_TRUE(DeliverLoadFinished(WIDE_TEXT("failing")));
    EXPECT_TRUE(DeliverLoadFinished(WIDE_TEXT("working")));
  } else {
    n.SendFunctionStatistic("dropped", "1", WIDE_TEXT("failing"));
    n.SendFunctionStatistic("dropped", "2", WIDE_TEXT("failing"));
    n.SendFunctionStatistic("delivered", "3", WIDE_TEXT("working"));
  }
  WaitForWorkersOrFail();

  const auto kind = c.deviceReport ? CallKind::kSendDevInfo : CallKind::kEventCount;
  const auto delivered = gndd_recorder::CallsOf(kind);
  ASSERT_EQ(delivered.size(), 1u) << "only the working phone's report reached the library";
  EXPECT_EQ(delivered[0].record->imei, "imei-working");

  const std::uint64_t dropped = c.deviceReport ? 1 : 2;
  const host_framework::WorkerCounts counts = host_framework::GetWorkerCountsForTesting();
  EXPECT_EQ(counts.failedOutOfMemory, c.outOfMemory ? dropped : 0);
  EXPECT_EQ(counts.failedOtherException, c.outOfMemory ? 0 : dropped);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << "the first failure of its cause, once";
  const WideString expected =
      CCodeOperation::UTF_8ToUnicode(c.loggedAs) +
      (c.outOfMemory ? WIDE_TEXT(" ran out of memory") : WIDE_TEXT(" failed with an exception"));
  EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << CCodeOperation::UnicodeToUTF_8(lines[0]);
}

INSTANTIATE_TEST_SUITE_P(Failures, DroppedWork,
                         ::testing::Values(DroppedCase{"EventOnItsWorkerOutOfMemory", true, false,
                                                       "Numora::SendStatisticFuncEventProc"},
                                           DroppedCase{"EventOnItsWorkerOtherException", false,
                                                       false, "Numora::SendStatisticFuncEventProc"},
                                           DroppedCase{
                                               "DeviceReportOnTheHubThreadOutOfMemory", true, true,
                                               "Numora::Handle(NotifyLoadDeviceInfoFinishMsg)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
