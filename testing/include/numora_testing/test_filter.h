// GoogleTest's test filter, for test mains that choose tests themselves.
#pragma once

#include <string>

namespace numora_testing {

// Whether `filter`, in the form of --gtest_filter, selects the test `fullName`
// ("Suite.Test"): patterns separated by ':' with the wildcards '*' and '?', then optionally '-'
// and the patterns it leaves out. An empty list of patterns before the '-' selects every test.
bool FilterSelects(const std::string& filter, const std::string& fullName);

// Whether `filter` can select one test at most: a single pattern without wildcards.
bool FilterNamesOneTest(const std::string& filter);

}  // namespace numora_testing
