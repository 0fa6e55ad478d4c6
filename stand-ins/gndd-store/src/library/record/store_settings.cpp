/*
 * Turns the host's extra text into StoreSettings. ReadStoreSettings cuts the text at semicolons,
 * and the value of each store_budget item goes through Trimmed and then Size. Items are taken from
 * left to right, so a later store_budget replaces what an earlier one set.
 */
#include "store_settings.h"

#include <charconv>
#include <limits>

namespace gndd_store {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "<digits>" or "<digits><KiB|MiB|GiB>", within 64 bits.
std::optional<std::uint64_t> Size(std::string_view text) {
  std::uint64_t value = 0;
  // For an unsigned type from_chars skips no space and takes no sign, and it reports a number past
  // 64 bits as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (unit == "KiB") {
    shift = 10;
  } else if (unit == "MiB") {
    shift = 20;
  } else if (unit == "GiB") {
    shift = 30;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // Refuses a value whose shift would drop high bits: with GiB the largest number taken is
  // 17179869183, which is 2^34 - 1.
  if (value > (std::numeric_limits<std::uint64_t>::max() >> shift)) return std::nullopt;
  return value << shift;
}

}  // namespace

StoreSettings ReadStoreSettings(std::string_view extra, std::string& problem) {
  StoreSettings settings;
  problem.clear();
  while (!extra.empty()) {
    const std::size_t end = extra.find(';');
    const std::string_view item = Trimmed(extra.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and the last item would be read forever.
    extra = end == std::string_view::npos ? std::string_view() : extra.substr(end + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos || Trimmed(item.substr(0, equals)) != "store_budget") {
      continue;
    }
    const std::string_view value = Trimmed(item.substr(equals + 1));
    const std::optional<std::uint64_t> bytes = Size(value);
    if (!bytes) {
      problem = "store_budget=" + std::string(value) +
                " is not a size (bytes, or a number with KiB, MiB or GiB); the budget stays";
      // A malformed item also clears the budget an earlier item had set.
      settings.budgetBytes.reset();
    } else if (*bytes < kMinStoreBudgetBytes) {
      problem = "store_budget=" + std::string(value) + " is less than the least budget, 16 MiB;" +
                " the store takes 16 MiB";
      settings.budgetBytes = kMinStoreBudgetBytes;
    } else {
      settings.budgetBytes = bytes;
    }
  }
  return settings;
}

}  // namespace gndd_store
