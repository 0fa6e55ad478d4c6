/*
 * Reads the fuzzer's input as a stream of bytes and builds from it the numbers, texts, keys and
 * records that calls take. Reads come down to Byte and Bytes, which share one cursor and give
 * zeros or shorter strings at the end instead of failing. Text and LargeWide charge what they
 * build to a CallBudget, and LargeSize reads that budget to aim a later text at the room left. The
 * counts of large texts belong to the script, not to a call, so they bound the whole input.
 */
#include "statistics_library/call_script.h"

#include <algorithm>
#include <climits>

#include "gndd_store/limits.h"

namespace store_fuzz {
namespace {

constexpr std::size_t kLimit = gndd_store::kMaxCallTextBytes;

// Texts the store must keep apart: well-formed UTF-8 of each length, each kind of ill-formed
// sequence, what JSON escapes, and texts that look like the forms batch files use.
constexpr std::string_view kSamples[] = {
    "a",
    "caf\xc3\xa9",
    "\xe2\x82\xac",
    "\xf0\x9f\x93\xb1",
    "\xf4\x8f\xbf\xbf",
    "\xff",
    "\x80",
    "\xc0\xaf",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "\xe2\x82",
    "ok\xe2\x82\xacx\xe2\x28\xa1",
    "\"\\/\b\f\n\r\t\x01\x1f\x7f",
    "\xef\xbb\xbf",
    "\xe2\x80\xa8",
    "{\"hex\":\"ff\"}",
    "null",
    "356938035643809",
    "aa:bb:cc:dd:ee:ff",
    "1001",
};

// Sizes in bytes of large texts, and of the rare ones at the limit of a whole call. A text
// at the limit costs a good part of a second under the sanitizers, a smaller one a few
// milliseconds: an input that picks sizes at random mostly meets the smaller ones.
constexpr std::size_t kModerateSizes[] = {256, 4096, 16384, 65536, 262144};
constexpr std::size_t kLimitSizes[] = {kLimit - 1, kLimit, kLimit + 1};
// Picks 0xF8 to 0xFA index kLimitSizes; 0xFB to 0xFF are offsets from what the budget has left.
constexpr std::uint8_t kFirstLimitPick = 0xF8;

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xA7 could be negative, and the shift would give an index
    // outside the digits.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// `pattern` again and again, cut at `size` (doubling: a few copies, not one per pattern).
template <class Text>
Text Repeated(const Text& pattern, std::size_t size) {
  // The pattern must not be empty, or doubling it would never reach `size`. For "abc" and 7 the
  // length goes 3, 6, 12 and is then cut to 7: "abcabca".
  Text out = pattern;
  while (out.size() < size) out += out;
  out.resize(size);
  return out;
}

}  // namespace

const DevInfoRecord* RecordArg::get() {
  if (!present) return nullptr;
  // The pointers are taken afresh on each call, so they follow the texts' present buffers even if
  // this object was copied or its texts were replaced.
  record_.imei = texts[0].get();
  record_.platformCode = platformCode;
  record_.reserved1 = reserved1;
  record_.detail13 = texts[1].get();
  record_.detail2 = texts[2].get();
  record_.detail20 = texts[3].get();
  record_.detail5 = texts[4].get();
  record_.detail5Again = texts[5].get();
  record_.detail4 = texts[6].get();
  record_.deviceFlag = deviceFlag;
  record_.spareText = texts[7].get();
  record_.macText = texts[8].get();
  record_.reserved2 = reserved2;
  return &record_;
}

void CallBudget::Charge(const TextArg& text) {
  // Only the part before the first NUL counts: "ab", NUL, "cd" charges 2. A null text charges
  // nothing.
  if (const auto seen = text.seen()) used_ += seen->size();
}

void CallBudget::Charge(const WideArg& text) {
  if (const auto seen = text.seen()) used_ += 2 * seen->size();
}

bool CallBudget::within() const { return used_ <= kLimit; }

// The comparison comes first because the subtraction is unsigned and would wrap once the call is
// past the limit.
std::size_t CallBudget::left() const { return used_ < kLimit ? kLimit - used_ : 0; }

std::uint8_t CallScript::Byte() {
  if (left_ == 0) return 0;
  --left_;
  return *data_++;
}

std::uint16_t CallScript::U16() {
  // The low byte is read in its own statement, since the operands of | have no fixed order of
  // evaluation. Bytes 34 12 give 0x1234.
  const std::uint16_t low = Byte();
  return static_cast<std::uint16_t>(low | (Byte() << 8));
}

std::uint32_t CallScript::U32() {
  const std::uint32_t low = U16();
  return low | (static_cast<std::uint32_t>(U16()) << 16);
}

std::int32_t CallScript::Int() {
  const std::uint8_t b = Byte();
  // One byte covers -8 to 231. 0xF2 and up take four more bytes, and a script at its end yields
  // -8.
  if (b < 0xF0) return b - 8;
  if (b == 0xF0) return INT_MIN;
  if (b == 0xF1) return INT_MAX;
  return static_cast<std::int32_t>(U32());
}

std::uint32_t CallScript::Unsigned() {
  const std::uint8_t b = Byte();
  if (b < 0xF0) return b;
  if (b == 0xF0) return UINT32_MAX;
  if (b == 0xF1) return 0x80000000u;
  return U32();
}

std::string CallScript::Bytes(std::size_t count) {
  // Clipped to the input that remains, so callers may get fewer bytes than they asked for.
  count = std::min(count, left_);
  std::string out(reinterpret_cast<const char*>(data_), count);
  data_ += count;
  left_ -= count;
  return out;
}

std::string CallScript::Pattern() {
  std::string pattern = Bytes(1 + Byte() % 16);
  // Empty only when the input ran out. The stand-by "x" keeps Repeated from looping forever.
  return pattern.empty() ? std::string("x") : pattern;
}

std::optional<std::size_t> CallScript::LargeSize(std::size_t unit, const CallBudget& budget) {
  const std::uint8_t pick = Byte();
  const bool atLimit = pick >= kFirstLimitPick;
  int& taken = atLimit ? limitTexts_ : largeTexts_;
  // The pick byte is spent even when the quota is used up, so the bytes that follow keep their
  // place. Limit texts and moderate ones have separate quotas.
  if (taken == (atLimit ? kMaxLimitTexts : kMaxLargeTexts)) return std::nullopt;
  ++taken;
  if (!atLimit) return kModerateSizes[pick % std::size(kModerateSizes)] / unit;
  const int which = pick - kFirstLimitPick;
  if (which < static_cast<int>(std::size(kLimitSizes))) return kLimitSizes[which] / unit;
  // What the call has left, give or take two.
  const long delta = which - static_cast<long>(std::size(kLimitSizes)) - 2;
  // Clamped at zero for when less than two units are left. The result is exact only if the call's
  // earlier texts have already been charged.
  return static_cast<std::size_t>(std::max(0L, static_cast<long>(budget.left() / unit) + delta));
}

TextArg CallScript::Text(CallBudget& budget) {
  TextArg text;
  switch (Byte() % 16) {
    case 0:
    case 8:
      break;  // null
    case 1:
    case 9:
      text = TextArg("");
      break;
    case 2:
    case 10:
    case 14:
      text = TextArg(Bytes(Byte()));
      break;
    case 3:
    case 11:
    case 15:
      text = TextArg(std::string(kSamples[Byte() % std::size(kSamples)]));
      break;
    case 4:
    case 12:
      text = TextArg(Bytes(U16()));
      break;
    case 5:
    case 6: {
      const std::string pattern = Pattern();
      const std::optional<std::size_t> size = LargeSize(1, budget);
      text = TextArg(size ? Repeated(pattern, *size) : pattern);
      break;
    }
    default:
      // Kinds 7 and 13: 48 hex digits, the length of the harness key, or fewer if the input ends
      // early.
      text = TextArg(LowerHex(Bytes(24)));
      break;
  }
  budget.Charge(text);
  return text;
}

TextArg CallScript::Key() {
  TextArg key;
  switch (Byte() % 8) {
    case 0:
      key = TextArg(std::string(HarnessKey()));
      break;
    case 1:
      key = TextArg(LowerHex(Bytes(24)));
      break;
    case 2: {
      std::string almost(HarnessKey());
      const std::uint8_t at = Byte();
      // An upper-case digit, or any byte that is not a lower-case hex digit.
      const char wrong = static_cast<char>(Byte());
      // With `at` 50 and a drawn '7', position 50 % 48 = 2 becomes 'A' + 50 % 6 = 'C'. The swap is
      // needed because a drawn lower-case hex digit would leave the key well-formed.
      almost[at % almost.size()] = (wrong >= '0' && wrong <= '9') || (wrong >= 'a' && wrong <= 'f')
                                       ? static_cast<char>('A' + (at % 6))
                                       : wrong;
      key = TextArg(almost);
      break;
    }
    case 3:
      key = TextArg(std::string(HarnessKey().substr(1)));
      break;
    case 4:
      key = TextArg(std::string(HarnessKey()) + "0");
      break;
    case 5:
      break;  // null
    case 6:
      key = TextArg("");
      break;
    default: {
      // A throwaway budget keeps the key out of the call's account; a size drawn from what is left
      // then sees the whole limit.
      CallBudget unused;
      key = Text(unused);
    }
  }
  return key;
}

std::u16string CallScript::WideName() {
  const std::uint8_t mode = Byte();
  const std::size_t count = Byte();
  std::u16string name;
  // Stops when the input ends rather than padding the name with zero units, so it may be shorter
  // than `count`.
  for (std::size_t i = 0; i < count && !done(); ++i) {
    name.push_back((mode & 1) != 0 ? static_cast<char16_t>(U16()) : static_cast<char16_t>(Byte()));
  }
  std::replace(name.begin(), name.end(), u'/', u'_');
  return name;
}

WideArg CallScript::LargeWide(const std::u16string& prefix, std::u16string_view padding,
                              CallBudget& budget) {
  std::u16string pattern(padding);
  if (pattern.empty()) pattern = WideName();
  if (pattern.empty()) pattern = u"x";
  const std::optional<std::size_t> size = LargeSize(2, budget);
  // The size covers prefix and padding together. Taking at least the prefix length keeps the
  // subtraction below from wrapping. A 40-unit prefix and a pick of 256 bytes give 128 units, 88
  // of them pattern.
  const std::size_t units = size ? std::max(*size, prefix.size()) : prefix.size() + pattern.size();
  const WideArg text(prefix + Repeated(pattern, units - prefix.size()));
  budget.Charge(text);
  return text;
}

std::string_view CallScript::HarnessKey() {
  return "5f3c8a0e91d24b7f6a0c3e58d19b27f4c6e0a83d5b9f1e27";
}

}  // namespace store_fuzz
