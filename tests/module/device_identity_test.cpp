// A phone's identity, platform code and device record.
#include <gtest/gtest.h>

#include <set>

#include "host_framework/log.h"
#include "test_host.h"

namespace {

// Checks the steps that turn an AblDeviceInfo into a DevInfoRecord: choosing the identity by OS
// type, mapping the platform to a code, and converting the texts to UTF-8 in an owned and a
// borrowed form. The tests call these steps on the singleton through NumoraTestAccess, with no
// hub, worker or library handle, so a result depends on the info passed in and not on the order of
// tests. The one side effect looked at is the log line for an unknown OS type, which LogCapture
// collects.
constexpr WideChar kUnknownOsLine[] = WIDE_TEXT("Numora::GetIMEIInfo Unknow OS type.");

// One row of the identity rules. The inputs are wide texts, while expected is the UTF-8 result.
struct IdentityCase {
  const char* name;
  WideString deviceKey;
  std::int32_t osType;
  WideString detail0, detail1, detail14, wifiMac;
  std::string expected;
  bool logsUnknownOs;

  // Without this overload GoogleTest would describe a failing parameter by its raw bytes; the
  // row's name is enough to find it.
  friend void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

// The whole list of log lines is compared, so a row that should be silent fails on a stray line
// just as an unknown OS fails on a missing one.
TEST_P(Identity, FollowsTheRulesOfItsOsType) {
  const IdentityCase& c = GetParam();
  AblDeviceInfo info;
  info.deviceKey = c.deviceKey;
  info.detail.osType = c.osType;
  info.detail.details[0] = c.detail0;
  info.detail.details[1] = c.detail1;
  info.detail.details[14] = c.detail14;
  info.wifiMac = c.wifiMac;

  host_framework::LogCapture log;
  EXPECT_EQ(NumoraTestAccess::GetIMEIInfo(*Numora::GetInstance(), &info), c.expected);
  const std::vector<WideString> expectedLog =
      c.logsUnknownOs ? std::vector<WideString>{kUnknownOsLine} : std::vector<WideString>{};
  EXPECT_EQ(log.Lines(), expectedLog);
}

// An empty deviceKey ends the search first: osType 5 with an empty key gives "" without the log
// line. Type 0 then tries details[1], the MAC without its colons, and details[0]; ":::" strips to
// nothing and so falls through to "d0". Types 1, 0x101 and 0x102 take details[14] or nothing, even
// when other fields are filled. The remaining types, negative ones included, log and give "".
INSTANTIATE_TEST_SUITE_P(
    Rules, Identity,
    ::testing::Values(
        IdentityCase{"AndroidUsesDetail1", WIDE_TEXT("k"), 0, WIDE_TEXT("d0"), WIDE_TEXT("imei-1"),
                     WIDE_TEXT(""), WIDE_TEXT("aa:bb"), "imei-1", false},
        IdentityCase{"AndroidFallsBackToColonFreeMac", WIDE_TEXT("k"), 0, WIDE_TEXT("d0"),
                     WIDE_TEXT(""), WIDE_TEXT(""), WIDE_TEXT("aa:bb:cc:dd:ee:ff"), "aabbccddeeff",
                     false},
        IdentityCase{"AndroidMacKeepsItsCase", WIDE_TEXT("k"), 0, WIDE_TEXT(""), WIDE_TEXT(""),
                     WIDE_TEXT(""), WIDE_TEXT("Aa:bB:01"), "AabB01", false},
        IdentityCase{"AndroidColonsOnlyFallsBackToDetail0", WIDE_TEXT("k"), 0, WIDE_TEXT("d0"),
                     WIDE_TEXT(""), WIDE_TEXT(""), WIDE_TEXT(":::"), "d0", false},
        IdentityCase{"AndroidAllEmpty", WIDE_TEXT("k"), 0, WIDE_TEXT(""), WIDE_TEXT(""),
                     WIDE_TEXT(""), WIDE_TEXT(""), "", false},
        IdentityCase{"IosUsesDetail14", WIDE_TEXT("k"), 1, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT("udid"), WIDE_TEXT("aa"), "udid", false},
        IdentityCase{"Ios0x101UsesDetail14", WIDE_TEXT("k"), 0x101, WIDE_TEXT(""), WIDE_TEXT(""),
                     WIDE_TEXT("udid-a"), WIDE_TEXT(""), "udid-a", false},
        IdentityCase{"Ios0x102UsesDetail14", WIDE_TEXT("k"), 0x102, WIDE_TEXT(""), WIDE_TEXT(""),
                     WIDE_TEXT("udid-b"), WIDE_TEXT(""), "udid-b", false},
        IdentityCase{"IosHasNoFallback", WIDE_TEXT("k"), 1, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT(""), WIDE_TEXT("aa:bb"), "", false},
        IdentityCase{"Ios0x101HasNoFallback", WIDE_TEXT("k"), 0x101, WIDE_TEXT("d0"),
                     WIDE_TEXT("d1"), WIDE_TEXT(""), WIDE_TEXT("aa:bb"), "", false},
        IdentityCase{"Ios0x102HasNoFallback", WIDE_TEXT("k"), 0x102, WIDE_TEXT("d0"),
                     WIDE_TEXT("d1"), WIDE_TEXT(""), WIDE_TEXT("aa:bb"), "", false},
        IdentityCase{"UnknownOsLogsAndIsEmpty", WIDE_TEXT("k"), 2, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT("d14"), WIDE_TEXT("aa"), "", true},
        IdentityCase{"NegativeOsIsUnknown", WIDE_TEXT("k"), -1, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT("d14"), WIDE_TEXT(""), "", true},
        IdentityCase{"EmptyKeyComesFirst", WIDE_TEXT(""), 5, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT("d14"), WIDE_TEXT("aa"), "", false},
        IdentityCase{"EmptyKeyEvenForAndroid", WIDE_TEXT(""), 0, WIDE_TEXT("d0"), WIDE_TEXT("d1"),
                     WIDE_TEXT(""), WIDE_TEXT(""), "", false},
        IdentityCase{"NonAsciiIdentityInUtf8", WIDE_TEXT("k"), 1, WIDE_TEXT(""), WIDE_TEXT(""),
                     WIDE_TEXT("\u00e9\u4e2d"), WIDE_TEXT(""), "\xc3\xa9\xe4\xb8\xad", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A null info is accepted and treated like an empty key, without the unknown-OS line. The plain
// TEST can share the suite name because the parameterized tests are registered as Rules/Identity.
TEST(Identity, NullInfoIsEmptyAndSilent) {
  host_framework::LogCapture log;
  EXPECT_EQ(NumoraTestAccess::GetIMEIInfo(*Numora::GetInstance(), nullptr), "");
  EXPECT_TRUE(log.Lines().empty());
}

// The order of the checks matters where bits overlap: 0x302 contains 0x102, which alone gives 7,
// but its 0x200 bit is matched first and gives 4. 0x105 gives 7 although 0x101 and 0x104 give 1,
// so those two low bits count together. Low bits without 0x100 or 0x200, such as 0x005, give 255.
TEST(PlatformCode, FirstMatchingRowWins) {
  const std::vector<std::pair<std::uint32_t, int>> table = {
      {0x200, 4}, {0x302, 4}, {0x201, 4}, {0x102, 7},   {0x105, 7},   {0x107, 7},     {0x101, 1},
      {0x104, 1}, {0x100, 1}, {0x0, 255}, {0x002, 255}, {0x005, 255}, {0xFFFFFFFF, 4}};
  Numora& n = *Numora::GetInstance();
  for (const auto& [platform, code] : table) {
    EXPECT_EQ(NumoraTestAccess::ConvertPlatform(n, platform), code) << std::hex << platform;
  }
}

// What gets encoded is the text of the MAC, not its six byte values: twelve characters become
// sixteen without padding. "a1" is raised to "A1", two bytes, so its result is padded with one
// "=". Upper-casing first makes both spellings of a MAC yield the same identity.
TEST(WifiMacIdentity, IsBase64OfTheUpperCaseColonFreeMac) {
  Numora& n = *Numora::GetInstance();
  EXPECT_EQ(NumoraTestAccess::FormatiOSWifiMacToIMEI(n, WIDE_TEXT("aa:bb:cc:dd:ee:ff")),
            WIDE_TEXT("QUFCQkNDRERFRUZG"));
  EXPECT_EQ(NumoraTestAccess::FormatiOSWifiMacToIMEI(n, WIDE_TEXT("AA:BB:CC:DD:EE:FF")),
            WIDE_TEXT("QUFCQkNDRERFRUZG"));
  EXPECT_EQ(NumoraTestAccess::FormatiOSWifiMacToIMEI(n, WIDE_TEXT("")), WIDE_TEXT(""));
  EXPECT_EQ(NumoraTestAccess::FormatiOSWifiMacToIMEI(n, WIDE_TEXT("a1")), WIDE_TEXT("QTE="));
}

// Gives the copied details texts that differ from one another, so that a record with two slots
// swapped cannot pass.
AblDeviceInfo DetailedInfo() {
  AblDeviceInfo info = MakeAndroid(WIDE_TEXT("imei-9"));
  info.detail.details[13] = WIDE_TEXT("thirteen");
  info.detail.details[2] = WIDE_TEXT("two");
  info.detail.details[20] = WIDE_TEXT("twenty");
  info.detail.details[5] = WIDE_TEXT("five");
  info.detail.details[4] = WIDE_TEXT("four");
  info.wifiMac = WIDE_TEXT("aa:bb:cc:dd:ee:ff");
  return info;
}

// The owned form is the one a device report hands to its worker. Its spareText is an allocated
// empty text, and detail5 is converted twice, so that no two slots share a buffer.
TEST(DeviceRecord, OwnedFormFillsEverySlotWithItsOwnBuffer) {
  auto record = NumoraTestAccess::BuildOwned(*Numora::GetInstance(), DetailedInfo());
  EXPECT_STREQ(record->imei, "imei-9");
  EXPECT_EQ(record->platformCode, 1);
  EXPECT_EQ(record->reserved1, 0u);
  EXPECT_STREQ(record->detail13, "thirteen");
  EXPECT_STREQ(record->detail2, "two");
  EXPECT_STREQ(record->detail20, "twenty");
  EXPECT_STREQ(record->detail5, "five");
  EXPECT_STREQ(record->detail5Again, "five");
  EXPECT_STREQ(record->detail4, "four");
  EXPECT_EQ(record->deviceFlag, 1u);
  ASSERT_NE(record->spareText, nullptr);
  EXPECT_STREQ(record->spareText, "");
  EXPECT_STREQ(record->macText, "aa:bb:cc:dd:ee:ff") << "colons kept";
  EXPECT_EQ(record->reserved2, 0u);

  const auto texts = devinfo::TextSlots(*record);
  const std::set<const char*> buffers(texts.begin(), texts.end());
  EXPECT_EQ(buffers.size(), 9u) << "nine separately allocated texts";
}

// Function events send this form, whose spareText is null where the owned form has an empty text.
// Code that reads a record must therefore expect both.
TEST(DeviceRecord, BorrowedFormHasNullSpareTextAndTheSameContent) {
  const AblDeviceInfo info = DetailedInfo();
  const BorrowedDevInfoRecord borrowed =
      NumoraTestAccess::BuildBorrowed(*Numora::GetInstance(), info);
  // The reference is taken from what borrowed hands out, so borrowed is a named local that lives
  // to the end of the test.
  const DevInfoRecord& r = *borrowed.get();
  EXPECT_STREQ(r.imei, "imei-9");
  EXPECT_STREQ(r.detail13, "thirteen");
  EXPECT_STREQ(r.detail5, "five");
  EXPECT_STREQ(r.detail5Again, "five");
  EXPECT_NE(r.detail5, r.detail5Again) << "two conversions";
  EXPECT_EQ(r.spareText, nullptr);
  EXPECT_EQ(r.reserved1, 0u);
  EXPECT_EQ(r.reserved2, 0u);
}

// The comparison is with the whole value, not with the 0x200 bit: 0x201 shares platform code 4
// with 0x200 but still takes its flag from flag2.
TEST(DeviceRecord, DeviceFlagComesFromFlag0OnlyForExactly0x200) {
  struct Case {
    std::uint32_t platform;
    std::uint32_t flag;
  };
  for (const Case c :
       {Case{0x200, 0}, Case{0x201, 1}, Case{0x100, 1}, Case{0x300, 1}, Case{0, 1}}) {
    AblDeviceInfo info;
    // Both flags default to 1, which would hide the source of the result; with 0 and 1 the value
    // tells which one was read.
    info.flag0 = 0;
    info.flag2 = 1;
    info.detail.platform = static_cast<EnumPhonePlatForm>(c.platform);
    auto record = NumoraTestAccess::BuildOwned(*Numora::GetInstance(), info);
    EXPECT_EQ(record->deviceFlag, c.flag) << std::hex << c.platform;
  }
  AblDeviceInfo wide;
  wide.flag2 = 0xFF;
  // Sign extension of the byte 0xFF would give 0xFFFFFFFF here.
  EXPECT_EQ(NumoraTestAccess::BuildOwned(*Numora::GetInstance(), wide)->deviceFlag, 0xFFu)
      << "widened without sign";
}

// A proper surrogate pair becomes one four-byte sequence, while a surrogate without its partner
// becomes U+FFFD, the bytes EF BF BD. Its neighbours survive: "a", 0xD800, "b" turns into five
// bytes that still end in "b".
TEST(DeviceRecord, TextsAreConvertedToUtf8WithLoneSurrogatesReplaced) {
  AblDeviceInfo info;
  info.detail.details[2] = WIDE_TEXT("\u00c5ngstr\u00f6m \U0001F4F1");
  info.detail.details[4] = WideString(WIDE_TEXT("a")) + WideChar(0xD800) + WIDE_TEXT("b");
  info.detail.details[13] = WideString(1, WideChar(0xDC00));
  auto record = NumoraTestAccess::BuildOwned(*Numora::GetInstance(), info);
  EXPECT_STREQ(record->detail2, "\xc3\x85ngstr\xc3\xb6m \xf0\x9f\x93\xb1");
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one of them.
  EXPECT_STREQ(record->detail4,
               "a\xef\xbf\xbd"
               "b");
  EXPECT_STREQ(record->detail13, "\xef\xbf\xbd");
}

// Default info has an empty deviceKey, so the identity is "" and no unknown-OS rule is reached.
// The texts are empty but not null.
TEST(DeviceRecord, UnansweredQueryStillYieldsACompleteRecord) {
  auto record = NumoraTestAccess::BuildOwned(*Numora::GetInstance(), AblDeviceInfo{});
  EXPECT_STREQ(record->imei, "");
  EXPECT_EQ(record->platformCode, 255);
  EXPECT_EQ(record->deviceFlag, 1u);
  EXPECT_STREQ(record->macText, "");
}

// With 4-byte pointers the thirteen slots are packed, slot i at 4 * i, so the last one starts at
// 48 and the size is 52. With wider pointers the offsets shift, and just the order and the width
// of the slots are checked.
TEST(DeviceRecord, LayoutMatchesTheLibrarysSlots) {
  static_assert(devinfo::SlotsInOrder());
  if constexpr (sizeof(void*) == 4) {
    EXPECT_EQ(sizeof(DevInfoRecord), 52u);
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(devinfo::kSlotOffsets[i], 4 * i);
  } else {
    EXPECT_EQ(sizeof(DevInfoRecord::imei), sizeof(void*));
    EXPECT_EQ(sizeof(DevInfoRecord::platformCode), 4u);
    EXPECT_EQ(sizeof(DevInfoRecord::deviceFlag), 4u);
  }
}

}  // namespace
