// The channel as an installer leaves it in the real registry. The values are written with the
// system's own reg tool before these tests run (see CMakeLists.txt): the plain key holds
// " 32-bit<tab>channel ", the WOW64 node's key "wow64-channel".
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "host_framework/testing.h"
#include "numora/host/config.h"
#include "numora/host/utilities.h"
#include "numora_testing/temp_dir.h"
#include "test_host.h"

using gndd_recorder::CallKind;

using numora_testing::TempDir;

namespace {

constexpr WideChar kKey32[] = L"Software\\Corvane\\Service";

// One run of the channel test: the answer forced on is64, and the channel the recorder must then
// have received.
struct SystemKind {
  const char* name;
  bool is64;
  std::string channel;
};

class RealRegistryChannel : public ::testing::TestWithParam<SystemKind> {
 protected:
  void SetUp() override {
    ResetRecorder();
    CConfig& config = *CConfig::GetInstance();
    // The configuration is a process-wide singleton, so it goes back to defaults before both
    // directories point at this test's own folder.
    config = CConfig{};
    config._strDataDir = data_.HostDir();
    config._strDataFileDir = data_.HostDir();
  }
  // Takes the forced answer away, so that it does not reach later tests in the same process.
  void TearDown() override { host_framework::SetIs64ForTesting(std::nullopt); }

  TempDir data_;
};

TEST_P(RealRegistryChannel, StartReadsTheKeyOfTheSystemsKindAndCleansIt) {
  REQUIRE_FRESH_PROCESS();
  host_framework::SetIs64ForTesting(GetParam().is64);
  Numora::GetInstance()->Start();
  const auto inits = gndd_recorder::CallsOf(CallKind::kInit);
  // Asserted, not just expected, since inits[0] would be out of range on an empty list.
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].channelId, GetParam().channel);
}

// The plain key's value loses its leading space, its tab and its trailing space on the way to the
// recorder; the WOW64 value has no whitespace to lose.
INSTANTIATE_TEST_SUITE_P(Kinds, RealRegistryChannel,
                         ::testing::Values(SystemKind{"ThirtyTwoBit", false, "32-bitchannel"},
                                           SystemKind{"SixtyFourBit", true, "wow64-channel"}),
                         [](const auto& info) { return std::string(info.param.name); });

WideString Expanded(const wchar_t* text) {
  wchar_t out[MAX_PATH] = {};
  const DWORD length = ExpandEnvironmentStringsW(text, out, MAX_PATH);
  // The returned length counts the terminator, which is left off: C:\Windows\numora gives 18, and
  // 17 characters are kept. Zero means failure and gives an empty string.
  return length > 0 ? WideString(out, length - 1) : WideString();
}

struct ValueCase {
  const char* name;
  WideString subkey;
  WideString valueName;
  WideString expected;
};

class RealRegistryValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RealRegistryValue, ReadsTextValuesAsStored) {
  EXPECT_EQ(CRegOperation::GetRegValue(HKEY_LOCAL_MACHINE, GetParam().subkey, GetParam().valueName),
            GetParam().expected);
}

// A number, a missing value and a missing key all give empty text, so the result alone cannot tell
// them apart.
INSTANTIATE_TEST_SUITE_P(
    Values, RealRegistryValue,
    ::testing::Values(ValueCase{"TextWithItsWhitespace", kKey32, L"ChannelID",
                                L" 32-bit\tchannel "},
                      ValueCase{"ExpandableTextExpanded", kKey32, L"Expandable",
                                Expanded(L"%SystemRoot%\\numora")},
                      ValueCase{"NumberIsNoText", kKey32, L"Count", L""},
                      ValueCase{"MissingValue", kKey32, L"NoSuchValue", L""},
                      ValueCase{"MissingKey", L"Software\\Corvane\\NoSuchKey", L"ChannelID", L""}),
    [](const auto& info) { return std::string(info.param.name); });

// A 32-bit process on a 64-bit system runs under WOW64, which gives it this variable.
TEST(SystemInfo, Is64AnswersWhetherThisProcessRunsUnderWow64) {
  // Clears any forced answer first, so that the system itself is asked.
  host_framework::SetIs64ForTesting(std::nullopt);
  EXPECT_EQ(CSystemInfo::is64(), std::getenv("PROCESSOR_ARCHITEW6432") != nullptr);
}

}  // namespace
