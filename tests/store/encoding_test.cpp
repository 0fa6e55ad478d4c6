// The building blocks behind lossless storage: strict UTF-8/UTF-16 checks, JSON forms of
// texts, and SHA-256.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "../../stand-ins/gndd-store/src/common/sha256.h"
#include "../../stand-ins/gndd-store/src/common/unicode.h"
#include "gndd_store/text_json.h"

namespace {

// The valid flag decides every expectation of the test below: the validity check, the JSON form
// and the conversion to UTF-16 must all agree with it.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the struct's raw bytes.
void PrintTo(const Utf8Case& value, std::ostream* out) { *out << value.name; }

// The refused rows sit at the edges of the encoding: f4 8f bf bf is U+10FFFF, the last code point,
// while f4 90 80 80 would be U+110000. The bytes c0 af would decode to 0x2f, a slash that has a
// one-byte form, and ed a0 80 would be U+D800, a surrogate.
const Utf8Case kUtf8Cases[] = {
    {"Empty", "", true},
    {"Ascii", "abc", true},
    {"TwoByte", "\xc3\xa9", true},
    {"ThreeByte", "\xe2\x82\xac", true},
    {"FourByte", "\xf0\x9f\x93\xb1", true},
    {"LastScalar", "\xf4\x8f\xbf\xbf", true},
    {"MixedScripts", "caf\xc3\xa9 \xd0\xb4 \xe4\xb8\xad \xf0\x9f\x93\xb1!", true},
    {"StrayContinuation", "\x80", false},
    {"OverlongSlash", "\xc0\xaf", false},
    {"OverlongThreeByte", "\xe0\x80\xaf", false},
    {"Surrogate", "\xed\xa0\x80", false},
    {"AboveMaximum", "\xf4\x90\x80\x80", false},
    {"Truncated", "\xe2\x82", false},
    {"InvalidLead", "\xff", false},
    {"OverlongLead", "\xc1\xbf", false},
    {"FiveByteForm", "\xf8\x88\x80\x80\x80", false},
    {"BadAfterGood", "ok\xe2\x82\xacx\xe2\x28\xa1", false},
};

class Utf8Validity : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, MatchesTheStandard) {
  EXPECT_EQ(gndd_store::IsValidUtf8(GetParam().bytes), GetParam().valid);
  // Whatever is judged valid, nlohmann's strict writer accepts; the rest takes the hex form.
  const nlohmann::json json = gndd_store::TextToJson(GetParam().bytes);
  // dump() throws by default on a string that is not UTF-8, so for the invalid rows this holds
  // only because their bytes were turned into hex digits first.
  EXPECT_NO_THROW((void)json.dump());
  EXPECT_EQ(json.is_string(), GetParam().valid);
  // The conversion to UTF-16 agrees, and what it accepts comes back byte for byte.
  const std::optional<std::u16string> wide = gndd_store::Utf8ToUtf16(GetParam().bytes);
  EXPECT_EQ(wide.has_value(), GetParam().valid);
  if (wide) {
    EXPECT_EQ(gndd_store::Utf16ToUtf8(*wide), GetParam().bytes);
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Store, Utf8Validity, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16, ConvertsPairsAndRefusesLoneSurrogates) {
  // U+1F4F1 lies above U+FFFF, so UTF-16 holds it as the pair D83D DCF1, which must join into one
  // four-byte sequence.
  EXPECT_EQ(gndd_store::Utf16ToUtf8(u"a\U0001F4F1"), "a\xf0\x9f\x93\xb1");
  EXPECT_EQ(gndd_store::Utf16ToUtf8(std::u16string(1, u'\xD800')), std::nullopt);
  EXPECT_EQ(gndd_store::Utf16ToUtf8(std::u16string(1, u'\xDC00')), std::nullopt);
  EXPECT_EQ(gndd_store::Utf8ToUtf16("a\xf0\x9f\x93\xb1"), u"a\U0001F4F1");
  const std::u16string lone = u"x\xD800y";
  // The byte form does not judge the text: a lone surrogate, which Utf16ToUtf8 refuses, survives
  // the round trip here.
  EXPECT_EQ(gndd_store::LittleEndianBytesToUtf16(gndd_store::Utf16ToLittleEndianBytes(lone)), lone);
}

TEST(TextJson, NullEmptyTextAndBytesHaveDistinctForms) {
  EXPECT_TRUE(gndd_store::TextToJson(std::nullopt).is_null());
  EXPECT_EQ(gndd_store::TextToJson(""), "");
  // The bare literal is read as a C string and ends at its zero byte, leaving only ff; the next
  // check passes the length 3 and keeps all three bytes.
  EXPECT_EQ(gndd_store::TextToJson("\xff\x00z"), nlohmann::json({{"hex", "ff"}}));
  EXPECT_EQ(gndd_store::TextToJson(std::string("\xff\x00z", 3)),
            nlohmann::json({{"hex", "ff007a"}}));
  // The low byte comes first, so the unit D800 is written as 00d8.
  EXPECT_EQ(gndd_store::WideTextToJson(std::u16string(1, u'\xD800')),
            nlohmann::json({{"utf16le_hex", "00d8"}}));
  EXPECT_EQ(gndd_store::TextForDisplay(std::nullopt), "(null)");
  EXPECT_EQ(gndd_store::TextForDisplay("caf\xc3\xa9\xff\n"), "caf\xc3\xa9\\xff\\x0a");
}

// What would act on a terminal, or reorder what it shows, is escaped visibly; every other
// character stays as it is.
TEST(TextJson, DisplayEscapesWhatATerminalWouldActOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},  // title, clear screen
      {"a\xc2\x9b"
       "2Jb",
       "a\\u009b2Jb"},                                    // C1 CSI
      {"\xc2\x85", "\\u0085"},                            // C1 next line
      {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},  // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},   // isolates
      {"\xe2\x80\x8f\xd8\x9c", "\\u200f\\u061c"},         // marks
      {"\xc2\xa0\xe2\x80\xa9\xe6\x9d\xb1", "\xc2\xa0\xe2\x80\xa9\xe6\x9d\xb1"},  // kept
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(gndd_store::TextForDisplay(text), shown) << gndd_store::TextToJson(text).dump();
  }
}

// The digest is compared as text, so hex must be in lower case.
struct DigestCase {
  const char* name;
  std::string message;
  const char* hex;
};

void PrintTo(const DigestCase& value, std::ostream* out) { *out << value.name; }

// FIPS 180-2, appendix B, and the empty message.
const DigestCase kDigests[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Digest : public ::testing::TestWithParam<DigestCase> {};

// The 56-byte message needs a second 64-byte block, since padding adds at least nine bytes.
TEST_P(Sha256Digest, MatchesTheStandardInOneGoAndInUnevenPieces) {
  EXPECT_EQ(gndd_store::Sha256Hex(GetParam().message), GetParam().hex);
  gndd_store::Sha256 pieces;
  const std::string& message = GetParam().message;
  // Pieces grow as 1, 3, 7, 15, 31, so their ends fall at uneven places within the blocks; 56
  // bytes go in as 1, 3, 7, 15 and a last 30. The offset moves before the step grows, and the
  // empty message makes no Update call at all.
  for (std::size_t at = 0, step = 1; at < message.size(); at += step, step = step * 2 + 1) {
    pieces.Update(message.data() + at, std::min(step, message.size() - at));
  }
  EXPECT_EQ(gndd_store::ToHex(pieces.Finish()), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Store, Sha256Digest, ::testing::ValuesIn(kDigests),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
