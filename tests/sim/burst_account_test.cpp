// A burst's account: a store that lacks events is never shown without the failures counted
// beside it, and a shortfall that no failure explains is said to be one.
#include "report/burst_account.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace numora_sim;

namespace {

// The test fires 100 events in every case, so stored reads as a count out of 100, and the three
// failure counts are what the account may use to explain the difference.
struct AccountCase {
  const char* name;
  std::int64_t stored;
  std::uint64_t outOfMemory, otherException, library;
  const char* storeText;
};

class BurstAccountCases : public ::testing::TestWithParam<AccountCase> {};

TEST_P(BurstAccountCases, AShortfallComesWithWhatWasCounted) {
  const AccountCase& c = GetParam();
  BurstAccount account;
  account.fired = 100;
  account.stored = c.stored;
  account.workers.failedOutOfMemory = c.outOfMemory;
  account.workers.failedOtherException = c.otherException;
  account.libraryFailures = c.library;
  // One sample line stands beside the count whatever its size, and none when the library failed
  // nothing, so a count of 3 still comes with a single line.
  if (c.library > 0) account.libraryLines = {"EventCount: cannot write the row: out of memory"};

  EXPECT_EQ(account.StoreText(), c.storeText);
  EXPECT_EQ(account.Exact(), c.stored == 100);
  nlohmann::json json;
  account.AddTo(json);
  // The shortfall is worked out from fired and stored alone: 97 stored gives 3 missing, whether or
  // not a failure was counted.
  EXPECT_EQ(json["missing"], c.stored < 100 ? 100 - c.stored : 0);
  EXPECT_EQ(json["failed"]["library"], c.library);
}

// Each counted cause gets its own clause, and what remains after them is stated last.
// PartlyExplained has 100 - 90 = 10 missing and 4 library failures, which leaves 6 unexplained;
// DroppedInTheModule has 4 + 1 = 5, which covers the whole shortfall, so that clause is absent.
INSTANTIATE_TEST_SUITE_P(
    Accounts, BurstAccountCases,
    ::testing::Values(
        AccountCase{"Exact", 100, 0, 0, 0, "exactly as fired"},
        AccountCase{"NotRecordedByTheLibrary", 97, 0, 0, 3,
                    "MISMATCH, 3 missing: 3 not recorded by the library"},
        AccountCase{"DroppedInTheModule", 95, 4, 1, 0,
                    "MISMATCH, 5 missing: 4 dropped in the module for want of memory; 1 dropped "
                    "in the module by an exception"},
        AccountCase{"PartlyExplained", 90, 0, 0, 4,
                    "MISMATCH, 10 missing: 4 not recorded by the library; 6 that no counted "
                    "failure explains"},
        AccountCase{"NothingCounted", 99, 0, 0, 0,
                    "MISMATCH, 1 missing: 1 that no counted failure explains"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BurstAccount, FailuresNameWhereTheyHappenedAndTheLibrarysFirstLines) {
  BurstAccount account;
  // With nothing counted the result is one line saying "none", not an empty list.
  EXPECT_EQ(account.FailureLines(), std::vector<std::string>{"none"});
  account.workers.failedOutOfMemory = 2;
  account.libraryFailures = 5;
  account.libraryLines = {"EventCount: cannot write the row: out of memory"};
  // Five failures with one line kept leave 5 - 1 = 4 to be summed up in the last line.
  EXPECT_EQ(account.FailureLines(),
            (std::vector<std::string>{
                "2 reports dropped in the module (2 out of memory, 0 other exceptions), 5 calls "
                "not recorded by the library",
                "the library: EventCount: cannot write the row: out of memory",
                "the library: 4 more lines"}));
}

}  // namespace
