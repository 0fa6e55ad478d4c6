// The device record builder: whatever texts, OS type and platform the host's AblDeviceInfo
// holds, both forms of the record carry what the identity and platform rules say, slot by
// slot, and the unknown-OS line is logged once per identity asked for, and only then.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_framework/log.h"
#include "numora_test_access.h"
#include "support/check.h"
#include "support/reference_text.h"

namespace {

using numora_fuzz::ConsumeWideText;
using numora_fuzz::ReferenceUtf16ToUtf8;

// Each captured line is compared with this text in full, so its spelling must match the logged one
// letter for letter.
constexpr char16_t kUnknownOsLine[] = u"Numora::GetIMEIInfo Unknow OS type.";

// One reporter serves every input of the process, so a result that depended on an earlier input
// would show up as a mismatch.
Numora& Reporter() {
  static Numora* const reporter = NumoraTestAccess::NewUnregistered();  // lives to the end
  return *reporter;
}

// --- The rules, written out plainly. ---

bool IsIosType(std::int32_t osType) { return osType == 1 || osType == 0x101 || osType == 0x102; }

std::u16string WithoutColons(const std::u16string& mac) {
  std::u16string out;
  for (const char16_t u : mac) {
    if (u != u':') out.push_back(u);
  }
  return out;
}

// The identity before its conversion to UTF-8; `logs` tells whether asking for it writes
// the unknown-OS line.
std::u16string ExpectedIdentity(const AblDeviceInfo& info, bool& logs) {
  logs = false;
  // This test comes before the OS type: with an empty key even type 5 gives no identity and no log
  // line.
  if (info.deviceKey.empty()) return {};
  const auto& d = info.detail.details;
  // These types have no fallback: an empty details[14] gives an empty identity, and nothing is
  // logged.
  if (IsIosType(info.detail.osType)) return d[14];
  if (info.detail.osType == 0) {
    if (!d[1].empty()) return d[1];
    // The test follows the stripping, so a MAC of ":::" counts as empty and falls through to
    // details[0].
    if (const std::u16string mac = WithoutColons(info.wifiMac); !mac.empty()) return mac;
    return d[0];
  }
  logs = true;
  return {};
}

// The order decides when bits overlap: 0x302 holds 0x200 and gives 4, although it also holds all
// of 0x102. A pair counts only when complete, so 0x104 lacks a bit of 0x105 and gives 1, while
// 0x107 gives 7. Without 0x100, 0x002 gives 255.
int ExpectedPlatformCode(std::uint32_t p) {
  if ((p & 0x200) != 0) return 4;
  if ((p & 0x102) == 0x102 || (p & 0x105) == 0x105) return 7;
  if ((p & 0x100) != 0) return 1;
  return 255;
}

// What a reader of a slot sees: UTF-8 up to the first NUL.
std::string SlotText(const std::u16string& wide) { return ReferenceUtf16ToUtf8(wide).text.c_str(); }

// Colons go first, then the letters are raised, and the UTF-8 bytes are encoded: "3c:cd" becomes
// "3CCD" and then "M0NDRA==".
std::u16string ExpectedMacIdentity(const std::u16string& mac) {
  const std::string base64 = numora_fuzz::ReferenceBase64(
      ReferenceUtf16ToUtf8(numora_fuzz::ReferenceUpper(WithoutColons(mac))).text);
  return std::u16string(base64.begin(), base64.end());  // Base64 is ASCII
}

// --- The input: an AblDeviceInfo. ---

// A MAC-like text (hex digits and colons, in either case), or any wide text.
std::u16string ConsumeMac(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return ConsumeWideText(input, 64);
  static constexpr char kAlphabet[] = "0123456789abcdefABCDEF:";
  std::u16string mac;
  for (const char c : input.ConsumeRandomLengthString(24)) {
    // The alphabet has 23 characters, so 22 picks the colon and 23 wraps to '0'. The unsigned cast
    // keeps a negative char from giving a negative index.
    mac.push_back(static_cast<char16_t>(kAlphabet[static_cast<unsigned char>(c) % 23]));
  }
  return mac;
}

// Fixed choices are mixed with free values, so that the few OS types and platforms with rules of
// their own are hit often while other values still occur.
AblDeviceInfo ConsumeInfo(FuzzedDataProvider& input) {
  static constexpr std::int32_t kOsTypes[] = {0, 1, 0x101, 0x102, 2, 5, -1, 0x100, 0x103};
  // Holds whole and partial bit pairs, overlaps with 0x200, and values without 0x100, so each
  // branch of the platform rule is reachable.
  static constexpr std::uint32_t kPlatforms[] = {0,     0x100, 0x101, 0x102, 0x104, 0x105,
                                                 0x107, 0x200, 0x201, 0x302, 0x002, 0xFFFFFFFF};
  AblDeviceInfo info;
  info.deviceKey = input.ConsumeBool() ? u"R58M40ABCDE" : ConsumeWideText(input, 8);
  info.detail.osType = input.ConsumeBool() ? input.PickValueInArray(kOsTypes)
                                           : input.ConsumeIntegral<std::int32_t>();
  info.detail.platform =
      static_cast<EnumPhonePlatForm>(input.ConsumeBool() ? input.PickValueInArray(kPlatforms)
                                                         : input.ConsumeIntegral<std::uint32_t>());
  info.flag0 = input.ConsumeIntegral<std::uint8_t>();
  info.flag2 = input.ConsumeIntegral<std::uint8_t>();
  info.wifiMac = ConsumeMac(input);
  // The details the rules read come first, so that short inputs reach them.
  auto& d = info.detail.details;
  for (const int n : {1, 14, 0, 13, 2, 20, 5, 4}) d[n] = ConsumeWideText(input, 96);
  // Fills the details no rule reads, and gives a rule's detail that came out empty a second draw.
  // Some can still stay empty, which the identity fallbacks need.
  for (auto& detail : d) {
    if (detail.empty()) detail = ConsumeWideText(input, 32);
  }
  return info;
}

// --- The checks. ---

struct Expected {
  // Holds the whole identity, including anything after a NUL; only the record check cuts it.
  std::string imei;
  int platformCode;
  std::uint32_t deviceFlag;
  bool logs;
};

// Covers what both forms share; spareText differs between them and is checked by the callers.
void CheckTexts(const DevInfoRecord& record, const AblDeviceInfo& info, const Expected& expected,
                const char* form) {
  const auto& d = info.detail.details;
  const std::string where = std::string(form) + " record, ";
  FUZZ_CHECK(record.imei != nullptr, where + "imei is null");
  // A record's text ends at its first NUL, so the expected identity is cut there too; GetIMEIInfo
  // returns a string and is compared uncut.
  FUZZ_CHECK_EQ(std::string(record.imei), std::string(expected.imei.c_str()), where + "imei");
  const struct {
    const char* slot;
    const char* text;
    const std::u16string& from;
  } slots[] = {{"detail13", record.detail13, d[13]},        {"detail2", record.detail2, d[2]},
               {"detail20", record.detail20, d[20]},        {"detail5", record.detail5, d[5]},
               {"detail5Again", record.detail5Again, d[5]}, {"detail4", record.detail4, d[4]},
               {"macText", record.macText, info.wifiMac}};
  for (const auto& slot : slots) {
    FUZZ_CHECK(slot.text != nullptr, where + slot.slot + " is null");
    FUZZ_CHECK_EQ(std::string(slot.text), SlotText(slot.from), where + slot.slot);
  }
  // Both slots hold the same text, so only their addresses can show that they are separate
  // buffers.
  FUZZ_CHECK(record.detail5 != record.detail5Again, where + "slots 6 and 7 share one buffer");
  FUZZ_CHECK_EQ(record.platformCode, expected.platformCode, where + "platformCode");
  FUZZ_CHECK_EQ(record.deviceFlag, expected.deviceFlag, where + "deviceFlag");
  FUZZ_CHECK_EQ(record.reserved1, 0u, where + "reserved1");
  FUZZ_CHECK_EQ(record.reserved2, 0u, where + "reserved2");
}

void CheckOwned(const DevInfoRecord& record) {
  FUZZ_CHECK(record.spareText != nullptr && record.spareText[0] == '\0',
             "owned record, spareText is not an empty text");
  // Nine buffers of their own: the receiver frees each one.
  const auto texts = devinfo::TextSlots(record);
  // Compares each pair of slots once; a shared address would be freed twice by the receiver.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      FUZZ_CHECK(texts[i] != texts[j], "owned record, two slots share one buffer");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const AblDeviceInfo info = ConsumeInfo(input);
  Numora& reporter = Reporter();
  const std::uint32_t platform = info.detail.platform;

  Expected expected{};
  expected.imei = ReferenceUtf16ToUtf8(ExpectedIdentity(info, expected.logs)).text;
  expected.platformCode = ExpectedPlatformCode(platform);
  // This is an exact comparison, unlike the bit test for the platform code: 0x201 gives code 4 but
  // still takes flag2.
  expected.deviceFlag = platform == 0x200 ? info.flag0 : info.flag2;

  // Capturing starts before the first identity is asked for, since the lines are counted exactly
  // below.
  host_framework::LogCapture log;
  FUZZ_CHECK(NumoraTestAccess::GetIMEIInfo(reporter, nullptr).empty(), "no info, no identity");
  FUZZ_CHECK(log.Lines().empty(), "no info is not an unknown OS type");

  // Compared before the records are built, so a wrong identity is reported here rather than as a
  // wrong slot.
  FUZZ_CHECK_EQ(NumoraTestAccess::GetIMEIInfo(reporter, &info), expected.imei, "GetIMEIInfo");
  FUZZ_CHECK_EQ(NumoraTestAccess::ConvertPlatform(reporter, platform), expected.platformCode,
                "ConvertPlatform");
  {
    const auto owned = NumoraTestAccess::BuildOwned(reporter, info);
    FUZZ_CHECK(owned != nullptr, "no owned record");
    CheckTexts(*owned, info, expected, "owned");
    CheckOwned(*owned);
  }
  {
    // Built from the same info as the owned form, so both are held to one set of expected values.
    const BorrowedDevInfoRecord borrowed = NumoraTestAccess::BuildBorrowed(reporter, info);
    CheckTexts(*borrowed.get(), info, expected, "borrowed");
    FUZZ_CHECK(borrowed.get()->spareText == nullptr, "borrowed record, spareText is not null");
  }

  // GetIMEIInfo, then one identity per record.
  const std::vector<std::u16string> lines = log.Lines();
  // An unknown type such as 2 must give three lines: one from GetIMEIInfo and one from each
  // record. ConvertPlatform must add none.
  FUZZ_CHECK_EQ(lines.size(), expected.logs ? 3u : 0u, "unknown-OS lines");
  for (const std::u16string& line : lines) FUZZ_CHECK_EQ(line, std::u16string(kUnknownOsLine), "");

  // Runs on any MAC text, whatever the OS type, and after the log lines were taken, so it has no
  // part in their count.
  FUZZ_CHECK_EQ(NumoraTestAccess::FormatiOSWifiMacToIMEI(reporter, info.wifiMac),
                ExpectedMacIdentity(info.wifiMac), "FormatiOSWifiMacToIMEI");
  return 0;
}
