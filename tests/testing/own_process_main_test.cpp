// The main that gives each test a process of its own: which tests a filter selects, and a run
// of several tests as a developer starts it, each in a child process, each reported.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "numora_testing/child_process.h"
#include "numora_testing/test_filter.h"

using numora_testing::FilterNamesOneTest;
using numora_testing::FilterSelects;

namespace {

// One row of the table below. The name becomes the last part of the generated test's name, so it
// must be unique and use only letters, digits and underscores.
struct FilterCase {
  const char* name;
  const char* filter;
  const char* test;
  bool selected;
};

// GoogleTest finds this by argument-dependent lookup. Without it a row would be printed as raw
// bytes, pointers included.
void PrintTo(const FilterCase& row, std::ostream* os) { *os << row.name; }

class Filter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filter, SelectsAsGoogleTestDoes) {
  EXPECT_EQ(FilterSelects(GetParam().filter, GetParam().test), GetParam().selected)
      << "filter \"" << GetParam().filter << "\", test " << GetParam().test;
}

// StarsBacktrack needs a matcher that can go back: after "Suite.T" the stars must take "es" and
// "Test" around the "t", because stopping at the first possible "s" leaves text over. In
// SecondExclusion the colon does not end the exclusions, so "Other.*" is excluded as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, Filter,
    ::testing::Values(FilterCase{"EmptyTakesAll", "", "Suite.Test", true},
                      FilterCase{"StarTakesAll", "*", "Suite.Test", true},
                      FilterCase{"ExactName", "Suite.Test", "Suite.Test", true},
                      FilterCase{"ExactNameOnly", "Suite.Test", "Suite.Test2", false},
                      FilterCase{"Star", "Suite.*", "Suite.Test", true},
                      FilterCase{"StarOtherSuite", "Suite.*", "Other.Test", false},
                      FilterCase{"QuestionMark", "Suite.Tes?", "Suite.Test", true},
                      FilterCase{"QuestionMarkIsOneCharacter", "Suite.Tes?", "Suite.Tests", false},
                      FilterCase{"StarsBacktrack", "*.T*t*s", "Suite.TestTests", true},
                      FilterCase{"SecondPattern", "Other.*:Suite.*", "Suite.Test", true},
                      FilterCase{"OnlyExclusion", "-Suite.*", "Suite.Test", false},
                      FilterCase{"OnlyExclusionKeepsOthers", "-Suite.*", "Other.Test", true},
                      FilterCase{"SecondExclusion", "*-Suite.Test:Other.*", "Other.Test", false},
                      FilterCase{"ExclusionOfAnother", "Suite.*-Suite.Test", "Suite.Other", true},
                      FilterCase{"ParameterisedName", "Cases/P.T/1", "Cases/P.T/1", true},
                      FilterCase{"ParameterisedNameExactly", "Cases/P.T/1", "Cases/P.T/10", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A filter names one test when it can match a single full name, including the name of a
// parameterised test.
TEST(Filter, NamesOneTestOnlyWithOnePatternWithoutWildcards) {
  EXPECT_TRUE(FilterNamesOneTest("Suite.Test"));
  EXPECT_TRUE(FilterNamesOneTest("Cases/P.T/1"));
  // "A.b:C.d" has no wildcard but two patterns, the empty filter takes all tests, and a leading
  // "-" says what to leave out rather than what to run.
  for (const char* several : {"", "*", "Suite.*", "Suite.Tes?", "A.b:C.d", "-Suite.Test"}) {
    EXPECT_FALSE(FilterNamesOneTest(several)) << several;
  }
}

TEST(OwnProcessMain, RunsEachOfSeveralTestsInAChildProcessAndReportsEach) {
  // The probe program must be built into the same directory as this one.
  const auto probe = numora_testing::ThisProgram().parent_path() / OWN_PROCESS_PROBE_NAME;
  const auto run = numora_testing::RunChild(probe, {});
  ASSERT_TRUE(run.started) << run.error;
  // Of the four probes two pass, one fails and one skips. The single failure makes the whole run
  // exit with 1, while the skip does not count among the "2 tests" passed.
  EXPECT_EQ(run.exitCode, 1) << "one probe failed:\n" << run.output;
  for (const char* line : {"4 tests, each in a process of its own", "[       OK ] Probe.Passes",
                           "[       OK ] Probe.RunsAloneInItsProcess", "the probe's failure",
                           "[  FAILED  ] Probe.Fails", "the probe's skip",
                           "[  SKIPPED ] Probe.Skips", "[  PASSED  ] 2 tests."}) {
    // Each line is looked for on its own, so the order of the reports is not pinned.
    EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n"
                                                        << run.output;
  }
}

}  // namespace
