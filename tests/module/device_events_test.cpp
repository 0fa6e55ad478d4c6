// Tracking the current phone and reporting each phone's device record once.
#include <gtest/gtest.h>

#include <set>

#include "device/device_report_thread.h"
#include "host_framework/log.h"
#include "numora/host/config.h"
#include "numora_testing/temp_dir.h"
#include "test_host.h"

using gndd_recorder::CallKind;

namespace {

// Drives the phone notifications of the Numora singleton and checks which device records reach the
// recording library. A successful load makes the singleton query cache_ for the phone, build a
// record and leave the sending to a worker; a change just stores the current phone. The singleton,
// its marks and the recorder outlive a single test, so SetUp clears the recorder and most tests
// open the reporter with a chosen handle before they deliver anything. Workers run on threads of
// their own, which is why DeviceReports waits for them before it reads the calls.
class DeviceEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecorder();
    cache_.Add(WIDE_TEXT("android"), MakeAndroid(WIDE_TEXT("356938035643809")));
    cache_.Add(WIDE_TEXT("iphone"), MakeIphone(WIDE_TEXT("00008030-001A")));
  }

  static Numora& Open(StatisticHandle handle = 0x42) { return ReporterWithHandle(handle); }
  static bool Loaded(const WideString& id, std::int32_t result = 0) {
    return DeliverLoadFinished(id, result);
  }
  static bool Changed(const WideString& id) { return DeliverDeviceChange(id); }

  static std::vector<gndd_recorder::Call> DeviceReports() {
    WaitForWorkersOrFail();
    return gndd_recorder::CallsOf(CallKind::kSendDevInfo);
  }

  DeviceCache cache_;
};

TEST_F(DeviceEvents, WorkerHandsTheRecordSlotBySlot) {
  Open(0x42);
  ASSERT_TRUE(Loaded(WIDE_TEXT("android")));
  const auto reports = DeviceReports();
  ASSERT_EQ(reports.size(), 1u);
  const auto& call = reports[0];
  EXPECT_EQ(call.handle, 0x42u);
  EXPECT_EQ(call.threadName, "NumoraThread") << "no number for device workers";
  ASSERT_TRUE(call.record.has_value());
  const auto& r = *call.record;
  EXPECT_EQ(r.imei, "356938035643809");
  EXPECT_EQ(r.platformCode, 1);
  EXPECT_EQ(r.reserved1, 0u);
  EXPECT_EQ(r.detail13, "serial-356938035643809");
  EXPECT_EQ(r.detail2, "Pixel 8");
  EXPECT_EQ(r.detail20, "arm64-v8a");
  EXPECT_EQ(r.detail5, "Google");
  EXPECT_EQ(r.detail5Again, "Google");
  EXPECT_EQ(r.detail4, "14");
  EXPECT_EQ(r.deviceFlag, 1u);
  EXPECT_EQ(r.spareText, "") << "an empty text, not null";
  EXPECT_EQ(r.macText, "aa:bb:cc:dd:ee:01");
  EXPECT_EQ(r.reserved2, 0u);
  // Nine texts need nine distinct addresses: detail5 and detail5Again read alike, and a buffer
  // shared between them would leave 8.
  EXPECT_EQ(std::set<const void*>(r.textAddresses.begin(), r.textAddresses.end()).size(), 9u);

  const auto queries = cache_.Queries();
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].requestTag, -1);
}

// Six loads give three reports. The second android load is skipped. iphone fails with result 1,
// stays unmarked and is therefore sent by the next load with result 0, after which its repeat is
// skipped. Android is a key of its own that the cache does not know, hence the empty imei.
TEST_F(DeviceEvents, EachPhoneIsReportedOnceAfterItsFirstGoodLoad) {
  Numora& n = Open();
  EXPECT_TRUE(Loaded(WIDE_TEXT("android")));
  EXPECT_TRUE(Loaded(WIDE_TEXT("android")));
  EXPECT_TRUE(Loaded(WIDE_TEXT("iphone"), 1));  // failed: not marked
  EXPECT_TRUE(NumoraTestAccess::Reported(n).count(WIDE_TEXT("iphone")) == 0);
  EXPECT_TRUE(Loaded(WIDE_TEXT("iphone"), 0));
  EXPECT_TRUE(Loaded(WIDE_TEXT("iphone"), 0));
  EXPECT_TRUE(Loaded(WIDE_TEXT("Android")));  // differs only in case: another phone

  const auto reports = DeviceReports();
  // The three workers may reach the library in varying order, so the calls are compared unordered;
  // a multiset still shows a phone that was reported twice.
  std::multiset<std::string> imeis;
  for (const auto& call : reports) imeis.insert(call.record->imei.value_or("<null>"));
  EXPECT_EQ(imeis, (std::multiset<std::string>{"356938035643809", "00008030-001A", ""}));
  EXPECT_EQ(NumoraTestAccess::Reported(n),
            (std::map<WideString, bool>{{WIDE_TEXT("Android"), true},
                                        {WIDE_TEXT("android"), true},
                                        {WIDE_TEXT("iphone"), true}}));
}

// A load that arrives while the handle is zero still marks its phone, so it is used up without a
// query or a report, and the load after Start() finds the mark and stops. The test needs a fresh
// process because an earlier test could have left the singleton open or the phone marked.
TEST_F(DeviceEvents, LoadWhileClosedMarksThePhoneForGood) {
  REQUIRE_FRESH_PROCESS();
  TempDir data;
  CConfig::GetInstance()->_strDataDir = data.HostDir();
  Numora& n = *Numora::GetInstance();
  host_framework::LogCapture log;
  EXPECT_TRUE(Loaded(WIDE_TEXT("android")));
  EXPECT_EQ(NumoraTestAccess::Reported(n).at(WIDE_TEXT("android")), true);

  n.Start();
  ASSERT_NE(NumoraTestAccess::Handle(n), 0u);
  EXPECT_TRUE(Loaded(WIDE_TEXT("android")));
  EXPECT_TRUE(DeviceReports().empty());
  EXPECT_TRUE(cache_.Queries().empty()) << "no query while closed, none once marked";
  EXPECT_TRUE(log.Lines().empty());
}

// The cache has no entry for this phone, so the record is built from default info: the imei is
// empty and platform 0 converts to 255. The empty imei adds a log line but does not hold back the
// report.
TEST_F(DeviceEvents, PhoneWithoutIdentityIsLoggedAndStillReported) {
  Open();
  host_framework::LogCapture log;
  EXPECT_TRUE(Loaded(WIDE_TEXT("unknown-phone")));
  const auto reports = DeviceReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].record->imei, "");
  EXPECT_EQ(reports[0].record->platformCode, 255) << "built from the defaults";
  EXPECT_EQ(log.Lines(), std::vector<WideString>{
                             WIDE_TEXT("SendDeviceEvent imei is empty. deviceID:unknown-phone")});
}

// The first load marks the key "" and the second finds it, which gives one report and one log
// line. The line ends at its colon because the id is appended there.
TEST_F(DeviceEvents, EmptyIdIsAKeyLikeAnyOther) {
  Numora& n = Open();
  host_framework::LogCapture log;
  EXPECT_TRUE(Loaded(WIDE_TEXT("")));
  EXPECT_TRUE(Loaded(WIDE_TEXT("")));
  EXPECT_EQ(DeviceReports().size(), 1u);
  EXPECT_EQ(NumoraTestAccess::Reported(n).count(WIDE_TEXT("")), 1u);
  EXPECT_EQ(log.Lines(),
            std::vector<WideString>{WIDE_TEXT("SendDeviceEvent imei is empty. deviceID:")});
}

// A change neither reports nor marks the phone, so iphone can still be reported by a later load.
// An empty id overwrites the current phone instead of being ignored.
TEST_F(DeviceEvents, DeviceChangeOnlyRecordsTheCurrentPhone) {
  Numora& n = Open();
  EXPECT_TRUE(Changed(WIDE_TEXT("iphone")));
  EXPECT_EQ(NumoraTestAccess::CurrentDevice(n), WIDE_TEXT("iphone"));
  EXPECT_TRUE(Loaded(WIDE_TEXT("android")));
  EXPECT_EQ(NumoraTestAccess::CurrentDevice(n), WIDE_TEXT("iphone")) << "a load does not change it";
  EXPECT_TRUE(Changed(WIDE_TEXT("")));
  EXPECT_EQ(NumoraTestAccess::CurrentDevice(n), WIDE_TEXT(""));

  const auto reports = DeviceReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].record->imei, "356938035643809");
  EXPECT_EQ(NumoraTestAccess::Reported(n).count(WIDE_TEXT("iphone")), 0u);
}

TEST_F(DeviceEvents, NotificationsArriveThroughTheHub) {
  Numora& n = Open();
  NotifyDeviceChangeMsg change;
  change.deviceId = WIDE_TEXT("android");
  EXPECT_TRUE(change.Send());
  NotifyLoadDeviceInfoFinishMsg load;
  load.deviceId = WIDE_TEXT("android");
  EXPECT_TRUE(load.Send());
  EXPECT_EQ(NumoraTestAccess::CurrentDevice(n), WIDE_TEXT("android"));
  EXPECT_EQ(DeviceReports().size(), 1u);
}

// This overload bypasses the state of the singleton: the reporter is opened with handle 0, yet
// both calls go out with the handle they were given. The record's address shows that no copy was
// made, the empty thread name that no named worker was involved, and a null record stays null.
TEST_F(DeviceEvents, PassThroughHandsOverTheCallersPointersAtOnce) {
  Numora& n = Open(0);
  DevInfoRecord own{};
  own.imei = "mine";
  n.SendDeviceEvent(reinterpret_cast<void*>(std::uintptr_t{0x1234}), &own);
  n.SendDeviceEvent(nullptr, nullptr);

  const auto calls = gndd_recorder::CallsOf(CallKind::kSendDevInfo);  // no waiting: synchronous
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].handle, 0x1234u);
  EXPECT_EQ(calls[0].record->address, &own);
  EXPECT_EQ(calls[0].record->imei, "mine");
  EXPECT_EQ(calls[0].threadName, "");
  EXPECT_EQ(calls[1].handle, 0u);
  EXPECT_FALSE(calls[1].record.has_value());
  EXPECT_TRUE(NumoraTestAccess::Reported(n).empty());
}

TEST(DeviceReportThread, WithoutRecordReleasesOnlyItself) {
  // Constructed and destroyed without Run: nothing but the base to release (LSan checks).
  auto* worker = new NumoraThread("NumoraThread");
  // The destructor then runs with this pointer still null, so it has to cope with a worker that
  // was given no record.
  EXPECT_EQ(worker->_pDevInfo, nullptr);
  delete worker;
}

}  // namespace
