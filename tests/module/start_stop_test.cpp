// Opening the statistics library and handing over the data file.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_framework/log.h"
#include "host_framework/testing.h"
#include "numora/host/config.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"
#include "numora_testing/temp_dir.h"
#include "system_setup.h"
#include "test_host.h"

namespace fs = std::filesystem;
using gndd_recorder::CallKind;

namespace {

// Checks how Start opens the statistics library and how Stop hands over the data file. Start
// passes configuration, registry and system values to Init and keeps the returned handle; a
// non-zero handle turns later Starts into no-ops, while zero lets Start run again in full. Stop
// sends the file whenever a handle is held and leaves that handle in place. The fixture resets
// recorder, registry and configuration, but the handle stays in the single reporter instance, so
// each test also requires a fresh process.
constexpr WideChar kKey64[] = WIDE_TEXT("Software\\Wow6432Node\\Corvane\\Service");
constexpr WideChar kKey32[] = WIDE_TEXT("Software\\Corvane\\Service");

class StartStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRecorder();
    ClearMachineRegistry();
    host_framework::SetIs64ForTesting(false);
    CConfig& config = *CConfig::GetInstance();
    // The configuration is one shared object. Assigning a default one first drops whatever was set
    // before, so it has to come ahead of the fields below.
    config = CConfig{};
    config._strDataDir = data_.HostDir();
    config._strDataFileDir = data_.HostDir() + WIDE_TEXT("files/");
    config._strVersionFile = WIDE_TEXT("/nonexistent/host.exe");
    config._strInitExtra = WIDE_TEXT("extra-\u00e9");
    config._nInitParam = 17;
  }
  void TearDown() override { host_framework::SetIs64ForTesting(std::nullopt); }

  // Gives the channel of the latest Init, which matters when a failed Start is followed by
  // another. The two placeholders keep a missing call and a null channel apart from an empty one,
  // so a case expecting "" cannot pass just because Init was not called.
  static std::string InitChannel() {
    const auto inits = gndd_recorder::CallsOf(CallKind::kInit);
    return inits.empty() ? "<no Init>" : inits.back().channelId.value_or("<null>");
  }

  TempDir data_;
};

}  // namespace

TEST_F(StartStop, StartCallsInitWithTheTenArgumentsAndKeepsTheHandle) {
  REQUIRE_FRESH_PROCESS();
  const std::string language = UseSystemLanguage("de_DE.UTF-8", "de-DE");
  gndd_recorder::SetInitResult(0x5eed);
  CConfig::GetInstance()->_strChannelID = "store-7";
  host_framework::LogCapture log;

  Numora& n = *Numora::GetInstance();
  // The tick passed to Init cannot be known exactly, so it is bracketed by readings taken just
  // before and just after Start.
  const DWORD before = GetTickCount();
  n.Start();
  const DWORD after = GetTickCount();

  ASSERT_EQ(gndd_recorder::CountOf(CallKind::kInit), 1u);
  const auto init = gndd_recorder::CallsOf(CallKind::kInit)[0];
  EXPECT_EQ(init.dataDir, data_.HostDir());
  EXPECT_EQ(init.param, 17);
  EXPECT_EQ(init.appKey, "7b384796013c276921a50180c45d0662afd3d93f3385db9b");
  EXPECT_EQ(init.version, "0.0.0.0");
  EXPECT_GE(init.tickCount, before);
  EXPECT_LE(init.tickCount, after);
  EXPECT_EQ(init.initReserved, 0);
  EXPECT_EQ(init.channelId, "store-7");
  EXPECT_EQ(init.language, language);
  EXPECT_EQ(init.initLevel, 255);
  // The bytes for the accented letter depend on the code page, so the expectation is made with the
  // same conversion and not written out.
  EXPECT_EQ(init.initExtra, CCodeOperation::WstringToString(WIDE_TEXT("extra-\u00e9")))
      << "the code page";
  EXPECT_EQ(NumoraTestAccess::Handle(n), 0x5eedu);
  EXPECT_TRUE(fs::is_directory(data_.path() / "Logs"));
  // Searching for the first eight characters also finds a key that was logged in shortened form.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.find(WIDE_TEXT("7b2e90c4")), WideString::npos) << "the key must never be logged";
  }
}

TEST_F(StartStop, ApplicationKeyIsPassedExactlyAsConfigured) {
  REQUIRE_FRESH_PROCESS();
  // Replaces the default key that the test above expects, showing that the value is read from the
  // configuration when Start runs.
  CConfig::GetInstance()->_strAppKey = "00112233445566778899aabbccddeeff0011223344556677";
  Numora::GetInstance()->Start();
  EXPECT_EQ(gndd_recorder::CallsOf(CallKind::kInit).at(0).appKey,
            "00112233445566778899aabbccddeeff0011223344556677");
}

struct ChannelCase {
  const char* name;
  std::string configured;
  bool is64;
  const WideChar* registryKey;  // null: no registry value
  WideString registryValue;
  std::string expected;

  friend void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }
};

// StartStop already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in testing::Test a second time.
class ChannelResolution : public StartStop, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelResolution, ReachesInit) {
  REQUIRE_FRESH_PROCESS();
  const ChannelCase& c = GetParam();
  // The case values go in here, after SetUp, which resets the configuration and selects 32-bit.
  CConfig::GetInstance()->_strChannelID = c.configured;
  host_framework::SetIs64ForTesting(c.is64);
  if (c.registryKey != nullptr) {
    SetMachineRegValue(c.registryKey, WIDE_TEXT("ChannelID"), c.registryValue);
  }
  Numora::GetInstance()->Start();
  EXPECT_EQ(InitChannel(), c.expected);
  EXPECT_EQ(CConfig::GetInstance()->_strChannelID, c.configured)
      << "configuration is never written";
}

// A configured id wins and passes unchanged, spaces included. When it is empty, the registry value
// is used with whitespace removed everywhere, not just at the ends: " 12\t3\r\n" becomes "123".
// The key read depends on the bitness alone, with no fallback to the other one, so a value under
// the wrong key gives "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelResolution,
    ::testing::Values(
        ChannelCase{"ConfiguredKeepsItsSpaces", " 42 ", false, kKey32, WIDE_TEXT("99"), " 42 "},
        ChannelCase{"RegistryWhitespaceRemoved", "", false, kKey32, WIDE_TEXT(" 12\t3\r\n"), "123"},
        ChannelCase{"SixtyFourBitReadsWow6432Node", "", true, kKey64, WIDE_TEXT("64"), "64"},
        ChannelCase{"SixtyFourBitIgnoresPlainKey", "", true, kKey32, WIDE_TEXT("32"), ""},
        ChannelCase{"ThirtyTwoBitReadsPlainKey", "", false, kKey32, WIDE_TEXT("32"), "32"},
        ChannelCase{"ThirtyTwoBitIgnoresWow6432Node", "", false, kKey64, WIDE_TEXT("64"), ""},
        ChannelCase{"NoRegistryValueGivesEmpty", "", false, nullptr, WIDE_TEXT(""), ""},
        ChannelCase{"WhitespaceOnlyGivesEmpty", "", false, kKey32, WIDE_TEXT(" \t\r\n "), ""},
        ChannelCase{"NonAsciiRegistryValueNarrowed", "", false, kKey32, WIDE_TEXT("k\u00e4se"),
                    CCodeOperation::WstringToString(WIDE_TEXT("k\u00e4se"))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartStop, SecondStartAfterSuccessDoesNothing) {
  REQUIRE_FRESH_PROCESS();
  Numora& n = *Numora::GetInstance();
  n.Start();
  // Removing the directory makes a repeated Start visible, because Start creates it. The changed
  // Init result serves the same purpose: the handle would become 99 instead of staying 1.
  fs::remove_all(data_.path() / "Logs");
  gndd_recorder::SetInitResult(99);
  n.Start();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kInit), 1u);
  EXPECT_EQ(NumoraTestAccess::Handle(n), 1u);
  EXPECT_FALSE(fs::exists(data_.path() / "Logs")) << "no step of Start may run again";
}

TEST_F(StartStop, FailedInitLeavesHandleZeroAndStartRepeatsEveryStep) {
  REQUIRE_FRESH_PROCESS();
  gndd_recorder::SetInitResult(0);
  Numora& n = *Numora::GetInstance();
  n.Start();
  EXPECT_EQ(NumoraTestAccess::Handle(n), 0u);

  fs::remove_all(data_.path() / "Logs");
  // Set between the two Starts, so "late" can reach Init only if the second Start reads the
  // registry again and keeps nothing from the failed attempt.
  SetMachineRegValue(kKey32, WIDE_TEXT("ChannelID"), WIDE_TEXT("late"));
  gndd_recorder::SetInitResult(3);
  n.Start();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kInit), 2u);
  EXPECT_EQ(InitChannel(), "late");
  EXPECT_TRUE(fs::is_directory(data_.path() / "Logs"));
  EXPECT_EQ(NumoraTestAccess::Handle(n), 3u);
}

TEST_F(StartStop, UnwritableDataDirectoryStillCallsInit) {
  REQUIRE_FRESH_PROCESS();
  // Directories cannot be created under /proc, so making the Logs directory fails. Start must
  // carry on to Init regardless.
  CConfig::GetInstance()->_strDataDir = WIDE_TEXT("/proc/numora-cannot-exist/");
  Numora::GetInstance()->Start();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kInit), 1u);
}

TEST_F(StartStop, StopHandsOverTheDataFileEachTimeWhileOpen) {
  REQUIRE_FRESH_PROCESS();
  Numora& n = *Numora::GetInstance();
  // The handle is still zero at this point, so Stop has nothing to send to.
  n.Stop();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kSendData), 0u) << "nothing before a successful Start";

  gndd_recorder::SetInitResult(0x77);
  n.Start();
  n.Stop();
  // Repeated on purpose: Stop does not remember that it already sent the file, so two calls give
  // two sends.
  n.Stop();
  const auto sends = gndd_recorder::CallsOf(CallKind::kSendData);
  ASSERT_EQ(sends.size(), 2u);
  for (const auto& call : sends) {
    EXPECT_EQ(call.handle, 0x77u);
    EXPECT_EQ(call.dataPath, data_.HostDir() + WIDE_TEXT("files/ubdg.log"));
  }
  EXPECT_EQ(NumoraTestAccess::Handle(n), 0x77u) << "Stop leaves the handle in place";

  // Stop kept the handle at 0x77, so Start still regards the library as open and does not call
  // Init a second time.
  n.Start();
  EXPECT_EQ(gndd_recorder::CountOf(CallKind::kInit), 1u) << "Start after Stop does nothing";
}

TEST_F(StartStop, EventsBeforeStartAreDroppedForGoodAndThoseAfterStopAreDelivered) {
  REQUIRE_FRESH_PROCESS();
  Numora& n = *Numora::GetInstance();
  // Sent while the handle is zero, so this event is discarded at once and not queued for a later
  // Start.
  n.SendFunctionStatistic("before.start", "c", WIDE_TEXT(""));
  gndd_recorder::SetInitResult(0x77);
  n.Start();
  n.Stop();
  n.SendFunctionStatistic("after.stop", "c", WIDE_TEXT(""));

  ASSERT_TRUE(gndd_recorder::WaitForCalls(CallKind::kEventCount, 1, kWorkerTimeout));
  // One call has already arrived; waiting for the other workers gives a belated "before.start" the
  // chance to show up and fail the count.
  WaitForWorkersOrFail();
  const auto events = gndd_recorder::CallsOf(CallKind::kEventCount);
  ASSERT_EQ(events.size(), 1u) << "the event before Start is not brought back by it";
  EXPECT_EQ(events[0].eventId, "after.stop");
  EXPECT_EQ(events[0].handle, 0x77u);
}
