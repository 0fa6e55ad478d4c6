// The main of suites whose tests each need a process of their own (their code keeps
// process-wide state, such as the one reporter of a process). Run with one test named, as ctest
// runs each test, or asked to list the tests, it does that here. Run with several tests, it
// runs each in a child process of its own, one after another, prints the whole output of a
// test that failed or was skipped, and ends with a summary; it exits 1 if any test failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "numora_testing/child_process.h"
#include "numora_testing/test_filter.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The tests this run selects, by full name, in the order GoogleTest would run them.
std::vector<std::string> SelectedTests() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const bool withDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
  std::vector<std::string> selected;
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (int s = 0; s < tests.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *tests.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      const std::string name = std::string(test.test_suite_name()) + "." + test.name();
      const bool disabled =
          StartsWith(test.test_suite_name(), "DISABLED_") || StartsWith(test.name(), "DISABLED_");
      if ((withDisabled || !disabled) && numora_testing::FilterSelects(filter, name)) {
        selected.push_back(name);
      }
    }
  }
  return selected;
}

// What a child is given: this run's own arguments but its filter and its output file (each
// child would overwrite the one file), then a filter naming the child's one test.
std::vector<std::string> ChildArguments(const std::vector<std::string>& given,
                                        const std::string& test) {
  std::vector<std::string> arguments;
  for (const std::string& argument : given) {
    if (StartsWith(argument, "--gtest_filter=") || StartsWith(argument, "--gtest_output=")) {
      continue;
    }
    arguments.push_back(argument);
  }
  arguments.push_back("--gtest_filter=" + test);
  return arguments;
}

const char* Plural(std::size_t count) { return count == 1 ? "test" : "tests"; }

int RunEachInAProcessOfItsOwn(const std::vector<std::string>& given,
                              const std::vector<std::string>& tests) {
  const auto program = numora_testing::ThisProgram();
  std::vector<std::string> failed, skipped;
  std::printf("[==========] %zu %s, each in a process of its own.\n", tests.size(),
              Plural(tests.size()));
  for (const std::string& test : tests) {
    std::fflush(stdout);
    const numora_testing::ChildResult child =
        numora_testing::RunChild(program, ChildArguments(given, test));
    if (!child.started) {
      std::printf("[  FAILED  ] %s: %s\n", test.c_str(), child.error.c_str());
      failed.push_back(test);
    } else if (child.exitCode != 0) {
      std::printf("%s[  FAILED  ] %s: its process ended with %d\n", child.output.c_str(),
                  test.c_str(), child.exitCode);
      failed.push_back(test);
    } else if (child.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
      std::printf("%s", child.output.c_str());
      skipped.push_back(test);
    } else {
      std::printf("[       OK ] %s\n", test.c_str());
    }
  }
  const std::size_t passed = tests.size() - failed.size() - skipped.size();
  std::printf("[==========] %zu %s ran.\n[  PASSED  ] %zu %s.\n", tests.size(),
              Plural(tests.size()), passed, Plural(passed));
  if (!skipped.empty()) {
    std::printf("[  SKIPPED ] %zu %s, listed below:\n", skipped.size(), Plural(skipped.size()));
    for (const std::string& test : skipped) std::printf("[  SKIPPED ] %s\n", test.c_str());
  }
  if (!failed.empty()) {
    std::printf("[  FAILED  ] %zu %s, listed below:\n", failed.size(), Plural(failed.size()));
    for (const std::string& test : failed) std::printf("[  FAILED  ] %s\n", test.c_str());
  }
  return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> given(argv + 1, argv + argc);
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests) || numora_testing::FilterNamesOneTest(GTEST_FLAG_GET(filter))) {
    return RUN_ALL_TESTS();
  }
  const std::vector<std::string> tests = SelectedTests();
  if (tests.size() <= 1) return RUN_ALL_TESTS();
  return RunEachInAProcessOfItsOwn(given, tests);
}
