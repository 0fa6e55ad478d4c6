// A host as the real one is built: it includes the module's header, links Numora.dll through
// its import library and reaches the statistics library only through the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <typeinfo>

#include "gndd_recorder/recorder.h"
#include "host_framework/hub.h"
#include "host_framework/workers.h"
#include "numora/host/config.h"
#include "numora/numora.h"

// The record layout check in host/statistics_library.h holds only for 32-bit builds.
static_assert(sizeof(void*) == 4, "the Windows target is a 32-bit process");

using gndd_recorder::CallKind;

namespace {

constexpr std::chrono::seconds kWaitTimeout{30};

// Gives each test an emptied recorder and a data directory of its own. The configuration is filled
// in here because the test bodies call Start(), which is expected to pass on the channel ID set
// below.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    gndd_recorder::Reset();
    // The run's seed and the test's name make up the directory name, so two tests of this fixture
    // do not share one.
    dataDir_ = std::filesystem::temp_directory_path() /
               ("numora-host-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dataDir_);
    CConfig& config = *CConfig::GetInstance();
    config._strDataDir = dataDir_.wstring() + L"\\";
    config._strDataFileDir = config._strDataDir;
    config._strChannelID = "host-channel";
  }
  void TearDown() override {
    // Workers are waited for before their directory is removed. The check is not fatal, so the
    // clean-up runs even after a timeout.
    EXPECT_TRUE(host_framework::WaitForWorkers(kWaitTimeout));
    std::error_code ignored;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::filesystem::remove_all(dataDir_, ignored);
  }

  std::filesystem::path dataDir_;
};

// Goes to the handler base for T first and from there to IHandler, which settles which of the
// object's handler parts is meant.
template <class T>
const IHandler* PartOf(const Numora* n) {
  return static_cast<const BaseHandler<T>*>(n);
}

TEST_F(Host, GetsTheOneNumoraWithItsThreeHandlerPartsOnTheSharedHub) {
  Numora* n = Numora::GetInstance();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Numora::GetInstance(), n);

  const auto attached = host_framework::AttachedHandlers();
  ASSERT_EQ(attached.size(), 3u) << "the module and the host share the framework's hub";
  // The order in the hub is pinned too: device change, device information finished, login.
  EXPECT_EQ(attached[0], PartOf<NotifyDeviceChangeMsg>(n));
  EXPECT_EQ(attached[1], PartOf<NotifyLoadDeviceInfoFinishMsg>(n));
  EXPECT_EQ(attached[2], PartOf<StateLogInMsg>(n));
  EXPECT_STREQ(attached[2]->GetType(), typeid(StateLogInMsg).name());
  // This cast depends on the type information of the host and the DLL agreeing across the module
  // boundary.
  EXPECT_NE(dynamic_cast<const BaseHandler<StateLogInMsg>*>(attached[2]), nullptr)
      << "the host's type test recognises the module's handler";
}

TEST_F(Host, StartOpensTheStatisticsLibraryAndEventsReachIt) {
  Numora& n = *Numora::GetInstance();
  // Set before Start(), so that 0x2a is what initialising returns; both events below must then
  // carry it as their handle.
  gndd_recorder::SetInitResult(0x2a);
  n.Start();
  ASSERT_EQ(gndd_recorder::CountOf(CallKind::kInit), 1u);
  EXPECT_EQ(gndd_recorder::CallsOf(CallKind::kInit)[0].channelId, "host-channel");

  // The host's own text type, passed as it is.
  const std::wstring phone = L"host-phone";
  n.SendFunctionStatistic("host-event", "code", phone);
  StateLogInMsg login;
  login.state = 3;
  login.firstText = "first";
  EXPECT_TRUE(login.Send()) << "a message sent by the host reaches the module's handler";

  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, 2, kWaitTimeout));
  // The two events may arrive in either order, so each is checked against both IDs. The login's ID
  // "3" is its state number as text.
  for (const auto& call : gndd_recorder::CallsOf(CallKind::kEventCount)) {
    EXPECT_EQ(call.handle, 0x2au);
    EXPECT_TRUE(call.eventId == "host-event" || call.eventId == "3") << *call.eventId;
  }
}

TEST_F(Host, RecordHandedThroughTheModuleArrivesSlotForSlot) {
  const char imei[] = "imei-host";
  const char mac[] = "aa:bb";
  // The braces zero every field not set below, which is why detail13 is reported as having no
  // value.
  DevInfoRecord record{};
  record.imei = imei;
  record.platformCode = 7;
  record.deviceFlag = 0x55;
  record.macText = mac;
  // The device handle is a number carried in a pointer: 9 goes in and 9 must come out.
  Numora::GetInstance()->SendDeviceEvent(reinterpret_cast<void*>(std::uintptr_t{9}), &record);

  // There is no waiting here: the call must have reached the library by the time SendDeviceEvent
  // returns.
  const auto sends = gndd_recorder::CallsOf(CallKind::kSendDevInfo);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].handle, 9u);
  ASSERT_TRUE(sends[0].record);
  // The library must get the caller's own record, not a copy of it.
  EXPECT_EQ(sends[0].record->address, &record);
  EXPECT_EQ(sends[0].record->imei, "imei-host");
  EXPECT_EQ(sends[0].record->platformCode, 7);
  EXPECT_EQ(sends[0].record->deviceFlag, 0x55u);
  EXPECT_EQ(sends[0].record->macText, "aa:bb");
  EXPECT_EQ(sends[0].record->detail13, std::nullopt);
}

}  // namespace
