/*
 * Decides whether a test's full name passes a filter of colon-separated patterns, with an optional
 * second list after the first '-' that excludes names.
 */
#include "numora_testing/test_filter.h"

#include <string_view>

namespace numora_testing {
namespace {

// '*' matches any run of characters, '?' any one.
bool Matches(std::string_view pattern, std::string_view name) {
  // A mismatch goes back to the last '*' and lets it take one more character. With "*ab" and
  // "aab", 'b' fails against the second 'a', so matching restarts there and succeeds.
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool AnyMatches(std::string_view patterns, std::string_view name) {
  for (;;) {
    const std::size_t end = patterns.find(':');
    if (Matches(patterns.substr(0, end), name)) return true;
    if (end == std::string_view::npos) return false;
    patterns.remove_prefix(end + 1);
  }
}

}  // namespace

bool FilterSelects(const std::string& filter, const std::string& fullName) {
  const std::string_view all(filter);
  const std::size_t dash = all.find('-');
  const std::string_view positive = all.substr(0, dash);
  // A filter such as "-A.*" has no positive part and starts from every test.
  const bool included = positive.empty() ? true : AnyMatches(positive, fullName);
  if (!included || dash == std::string_view::npos) return included;
  return !AnyMatches(all.substr(dash + 1), fullName);
}

bool FilterNamesOneTest(const std::string& filter) {
  // A wildcard, a list or an exclusion could select several tests, as an empty filter does.
  return !filter.empty() && filter.find_first_of("*?:-") == std::string::npos;
}

}  // namespace numora_testing
