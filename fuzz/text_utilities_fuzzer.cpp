// The framework's text utilities against independent answers: UTF-16 <-> UTF-8 against ICU
// (lone surrogates and invalid bytes included), Base64 against nettle, Replace and ReplaceW
// against a plain loop, Format against a field-by-field printf reference.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numora/host/utilities.h"
#include "support/check.h"
#include "support/reference_text.h"

namespace {

using numora_fuzz::ConsumeWideText;

// ConsumeEnum draws from 0 to kMaxValue, so the values must stay contiguous from 0 and kMaxValue
// must name the last one, or the utilities after it are never chosen.
enum class Utility { kUtf16ToUtf8, kUtf8ToUtf16, kBase64, kReplace, kFormat, kMaxValue = kFormat };

void CheckUtf16ToUtf8(FuzzedDataProvider& input) {
  const std::u16string units = ConsumeWideText(input, input.remaining_bytes());
  const std::string utf8 = CCodeOperation::UnicodeToUTF_8(units);
  const auto expected = numora_fuzz::ReferenceUtf16ToUtf8(units);
  FUZZ_CHECK_EQ(utf8, expected.text, "UnicodeToUTF_8 of " + numora_fuzz::Shown(units));
  // The narrow code page of a POSIX system is UTF-8.
  FUZZ_CHECK_EQ(CCodeOperation::WstringToString(units), utf8, "WstringToString");
  // ICU counts only what it had to replace. A U+FFFD written for a lone surrogate is well-formed
  // UTF-8 and does not count, but a surrogate encoded directly as three bytes would.
  FUZZ_CHECK(numora_fuzz::ReferenceUtf8ToUtf16(utf8).substitutions == 0,
             "UnicodeToUTF_8 wrote ill-formed UTF-8: " + numora_fuzz::Shown(utf8));
  // A substitution loses the original: a lone 0xD800 comes back as 0xFFFD, so only input without
  // any can make the round trip.
  if (expected.substitutions == 0) {
    FUZZ_CHECK_EQ(CCodeOperation::UTF_8ToUnicode(utf8), units, "round trip of well-formed UTF-16");
  }
}

void CheckUtf8ToUtf16(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::u16string units = CCodeOperation::UTF_8ToUnicode(bytes);
  const auto expected = numora_fuzz::ReferenceUtf8ToUtf16(bytes);
  // The number of replacements has to agree too: E2 82 41 is a cut-off sequence and an 'A', which
  // gives 0xFFFD 0x0041 with one substitution.
  FUZZ_CHECK_EQ(units, expected.text, "UTF_8ToUnicode of " + numora_fuzz::Shown(bytes));
  FUZZ_CHECK(numora_fuzz::ReferenceUtf16ToUtf8(units).substitutions == 0,
             "UTF_8ToUnicode wrote a lone surrogate: " + numora_fuzz::Shown(units));
  if (expected.substitutions == 0) {
    FUZZ_CHECK_EQ(CCodeOperation::UnicodeToUTF_8(units), bytes, "round trip of well-formed UTF-8");
  }
}

void CheckBase64(FuzzedDataProvider& input) {
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  const std::string base64 = CStrOperation::ToBase64String(bytes);
  FUZZ_CHECK_EQ(base64, numora_fuzz::ReferenceBase64(bytes),
                "ToBase64String of " + numora_fuzz::Shown(bytes));
  const auto decoded = numora_fuzz::ReferenceBase64Decode(base64);
  // Decodes the framework's own output, not the reference's. The has_value() test must come first,
  // because an empty optional may not be dereferenced.
  FUZZ_CHECK(decoded.has_value() && *decoded == bytes, "Base64 does not decode back");
}

// Bytes at or above 0x80 become surrogate code units, so that ReplaceW meets those too.
std::u16string Widened(const std::string& bytes) {
  std::u16string units;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Gives 0xD880 to 0xD8FF, all high surrogates, so no two of them form a pair. Different bytes
    // stay different units, so matches fall at the same positions as in the narrow text.
    units.push_back(b < 0x80 ? char16_t{b} : static_cast<char16_t>(0xD800 | b));
  }
  return units;
}

// Short patterns make matches in the text likelier, and either may be empty. The text is drawn
// last because it takes all the input that is left. Matches do not overlap: replacing "aa" by "b"
// in "aaa" gives "ba".
void CheckReplace(FuzzedDataProvider& input) {
  const std::string from = input.ConsumeRandomLengthString(16);
  const std::string to = input.ConsumeRandomLengthString(16);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string context = "replacing " + numora_fuzz::Shown(from) + " by " +
                              numora_fuzz::Shown(to) + " in " + numora_fuzz::Shown(text);
  FUZZ_CHECK_EQ(CStrOperation::Replace(text, from, to),
                numora_fuzz::ReferenceReplace(text, from, to), context);
  const std::u16string wideText = Widened(text), wideFrom = Widened(from), wideTo = Widened(to);
  FUZZ_CHECK_EQ(CStrOperation::ReplaceW(wideText, wideFrom, wideTo),
                numora_fuzz::ReferenceReplace(wideText, wideFrom, wideTo), "wide, " + context);
}

// --- Format: one conversion of each argument type, literal text around them. ---

// Widths mostly small, sometimes past 65,535: "no length limit".
int ConsumeWidth(FuzzedDataProvider& input) {
  return input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 40)
                             : input.ConsumeIntegralInRange(0, 70'000);
}

std::string Padded(std::string body, int width, bool left, char fill = ' ') {
  // A width is a minimum, so a longer body is never cut.
  if (static_cast<int>(body.size()) >= width) return body;
  const std::string padding(static_cast<std::size_t>(width) - body.size(), fill);
  return left ? body + padding : padding + body;
}

struct Piece {
  std::string format;    // what goes into the format string
  std::string expected;  // what printf makes of it
};

// Literal text; '%' is written "%%", and a NUL would end the format, so there is none.
Piece ConsumeLiteral(FuzzedDataProvider& input) {
  Piece piece;
  for (const char c : input.ConsumeRandomLengthString(64)) {
    if (c == '\0') continue;
    piece.format += c == '%' ? "%%" : std::string(1, c);
    piece.expected += c;
  }
  return piece;
}

// Builds the expected text by printf's rules for flags that meet: '-' overrides '0', and '+'
// overrides the space. For example, -42 with flag "0" and width 6 gives "-00042", and 42 with "-+"
// and width 6 gives "+42" and three spaces.
Piece SignedConversion(FuzzedDataProvider& input, int value) {
  static constexpr const char* kFlags[] = {"", "+", " ", "-", "0", "+0", "-+", "- "};
  const std::string flags = input.PickValueInArray(kFlags);
  const int width = input.ConsumeBool() ? ConsumeWidth(input) : 0;
  const bool left = flags.find('-') != std::string::npos;
  const bool zeros = !left && flags.find('0') != std::string::npos;
  // The negation below needs the wider type: the smallest int has no positive counterpart in int.
  const long long wide = value;
  std::string sign = wide < 0                               ? "-"
                     : flags.find('+') != std::string::npos ? "+"
                     : flags.find(' ') != std::string::npos ? " "
                                                            : "";
  std::string digits = std::to_string(wide < 0 ? -wide : wide);
  std::string expected;
  // The width includes the sign, and the zeros go between sign and digits. The strict comparison
  // also keeps the unsigned subtraction below from wrapping.
  if (zeros && static_cast<int>(sign.size() + digits.size()) < width) {
    expected = sign + std::string(width - sign.size() - digits.size(), '0') + digits;
  } else {
    expected = Padded(sign + digits, width, left);
  }
  const char* conversion = input.ConsumeBool() ? "d" : "i";
  // A width of 0 is left out, because printf would read that digit as the '0' flag.
  return {"%" + flags + (width > 0 ? std::to_string(width) : "") + conversion, expected};
}

Piece UnsignedConversion(FuzzedDataProvider& input, unsigned value) {
  struct Kind {
    char conversion;
    int base;
    bool upper;
    bool alternate;  // the '#' flag
  };
  // The '#' flag is paired with x and o only; C leaves its effect on u undefined.
  static constexpr Kind kKinds[] = {{'u', 10, false, false}, {'x', 16, false, false},
                                    {'X', 16, true, false},  {'o', 8, false, false},
                                    {'x', 16, false, true},  {'o', 8, false, true}};
  const Kind kind = input.PickValueInArray(kKinds);
  const bool left = input.ConsumeBool();
  const int width = input.ConsumeBool() ? ConsumeWidth(input) : 0;
  // Octal is the longest form: a 32-bit value takes at most 11 digits. to_chars writes no NUL, so
  // the string is built from the returned end.
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, kind.base).ptr;
  std::string digits(buffer, end);
  if (kind.upper) {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Zero gets no prefix: 255 gives "0xff" but 0 gives "0". The lower-case prefix suits the table,
  // which has no '#' row for X.
  if (kind.alternate && kind.base == 16 && value != 0) digits = "0x" + digits;
  // Octal '#' only ensures a leading zero: 8 gives "010", while 0 is already "0". The prefix is
  // added before padding because it counts towards the width.
  if (kind.alternate && kind.base == 8 && digits[0] != '0') digits = "0" + digits;
  return {std::string("%") + (left ? "-" : "") + (kind.alternate ? "#" : "") +
              (width > 0 ? std::to_string(width) : "") + kind.conversion,
          Padded(digits, width, left)};
}

// A "%s" whose flags, width and precision are chosen before the text is.
struct StringSpec {
  bool left = false;
  int width = 0;
  int precision = -1;  // none
};

StringSpec ConsumeStringSpec(FuzzedDataProvider& input) {
  StringSpec spec;
  spec.left = input.ConsumeBool();
  spec.width = input.ConsumeBool() ? ConsumeWidth(input) : 0;
  if (input.ConsumeBool()) spec.precision = input.ConsumeIntegralInRange(0, 80);
  return spec;
}

Piece StringConversion(const StringSpec& spec, const std::string& text) {
  std::string format = std::string("%") + (spec.left ? "-" : "") +
                       (spec.width > 0 ? std::to_string(spec.width) : "");
  std::string body = text.c_str();  // printf sees the text up to its first NUL
  // Zero is a real precision: "%.0s" writes none of the text.
  if (spec.precision >= 0) {
    format += "." + std::to_string(spec.precision);
    // Cut first, padded afterwards: "abcdef" with precision 3 and width 5 gives two spaces and
    // "abc". The min keeps resize from lengthening a short text with NULs.
    body.resize(std::min(body.size(), static_cast<std::size_t>(spec.precision)));
  }
  return {format + "s", Padded(body, spec.width, spec.left)};
}

// Builds the format and its expected result side by side from eight pieces, then formats once. The
// conversions at indexes 1, 3, 5 and 6 must keep the order and types of the arguments in the call
// below, since a variadic call cannot check them.
void CheckFormat(FuzzedDataProvider& input) {
  FUZZ_CHECK(BaseOperation::Format(nullptr).empty(), "a null format gives the empty text");

  const int number = input.ConsumeIntegral<int>();
  const unsigned count = input.ConsumeIntegral<unsigned>();
  const char letter = input.ConsumeIntegral<char>();  // NUL included: printf writes it too
  Piece pieces[8];
  pieces[0] = ConsumeLiteral(input);
  pieces[1] = SignedConversion(input, number);
  pieces[2] = ConsumeLiteral(input);
  pieces[3] = UnsignedConversion(input, count);
  pieces[4] = ConsumeLiteral(input);
  // The expected text may hold a NUL here, so the result has to be compared by its full length,
  // not as a C string.
  pieces[6] = {"%c", std::string(1, letter)};
  pieces[7] = ConsumeLiteral(input);
  // Everything else is drawn before the text, which takes the rest of the input; later draws would
  // find nothing and return their lowest value. That is why piece 5 is filled last.
  const StringSpec spec = ConsumeStringSpec(input);
  const std::string text = input.ConsumeRemainingBytesAsString();  // may be long
  pieces[5] = StringConversion(spec, text);

  std::string format, expected;
  for (const Piece& piece : pieces) {
    format += piece.format;
    expected += piece.expected;
  }
  FUZZ_CHECK_EQ(BaseOperation::Format(format.c_str(), number, count, text.c_str(), letter),
                expected, "Format(" + numora_fuzz::Shown(format) + ")");
}

}  // namespace

// Runs one utility's check per input. An empty input selects the first utility with empty text. A
// mismatch never reaches the return, because Fail aborts; 0 tells libFuzzer that the input was
// handled normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeEnum<Utility>()) {
    case Utility::kUtf16ToUtf8:
      CheckUtf16ToUtf8(input);
      break;
    case Utility::kUtf8ToUtf16:
      CheckUtf8ToUtf16(input);
      break;
    case Utility::kBase64:
      CheckBase64(input);
      break;
    case Utility::kReplace:
      CheckReplace(input);
      break;
    case Utility::kFormat:
      CheckFormat(input);
      break;
  }
  return 0;
}
