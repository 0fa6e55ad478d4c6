/*
 * Formats batch file names and reads the id back by strict matching from the outside in: prefix
 * and suffix, then the hex part after a dash if there is one, then the decimal id. A temporary
 * name only wraps a batch name, so its test strips the wrapping and hands the rest to the same
 * parser.
 */
#include "batch_names.h"

#include <charconv>
#include <cstdio>

#include "gndd_store/layout.h"

namespace gndd_store {
namespace {

constexpr std::string_view kTemporaryPrefix = ".";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kUniqueDigits = 16;

bool AllOf(std::string_view text, bool (*isDigit)(char)) {
  for (const char c : text) {
    if (!isDigit(c)) return false;
  }
  return !text.empty();
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string BatchFileName(std::int64_t batchId, std::uint64_t unique) {
  char middle[64];
  // The width pads but never cuts: id 42 gives 00000042 and a nine-digit id keeps its nine digits,
  // so the parser asks for at least eight.
  std::snprintf(middle, sizeof middle, "%08lld-%016llx", static_cast<long long>(batchId),
                static_cast<unsigned long long>(unique));
  return kBatchFilePrefix + std::string(middle) + kBatchFileSuffix;
}

std::string TemporaryName(const std::string& batchFileName) {
  return std::string(kTemporaryPrefix) + batchFileName + std::string(kTemporarySuffix);
}

std::optional<std::int64_t> BatchIdOfName(std::string_view name) {
  const std::string_view prefix = kBatchFilePrefix, suffix = kBatchFileSuffix;
  // The size test keeps prefix and suffix from overlapping and leaves at least one character
  // between them.
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = middle.find('-');
  // Without a dash this takes the whole middle, as in the older form of name.
  const std::string_view digits = middle.substr(0, dash);
  if (dash != std::string_view::npos) {
    const std::string_view unique = middle.substr(dash + 1);
    if (unique.size() != kUniqueDigits || !AllOf(unique, IsLowerHex)) return std::nullopt;
  }
  std::int64_t id = 0;
  // from_chars() would stop quietly at a character that is no digit, so all are checked first; it
  // still catches an id too large for int64.
  if (digits.size() < 8 || !AllOf(digits, IsDecimal) ||
      std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc()) {
    return std::nullopt;
  }
  return id;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix) &&
         BatchIdOfName(name.substr(kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() -
                                                                kTemporarySuffix.size()));
}

}  // namespace gndd_store
