// The disk budget: what goes when the store's files pass it, in which order, and what is
// counted and said.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

// Rows of 900 KiB each: the least budget, 16 MiB (checked against 10 MiB), is passed by a
// few of them, their batch files and the log.
const std::string kBulk(900 * 1024, 'x');

void Events(StatisticHandle handle, const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string id = prefix + std::to_string(i);
    ASSERT_EQ(
        gndd::EventCount(handle, id.c_str(), kBulk.c_str(), nullptr, 0, nullptr, 0, nullptr, 1),
        gndd_store::kRecorded);
  }
}

std::set<std::string> EventIds(const fs::path& dir) {
  std::set<std::string> ids;
  for (const auto& event : ReadStore(dir)->Events()) ids.insert(*event.eventId);
  return ids;
}

std::size_t EpisodeLines(const DiagnosticCapture& diagnostics) {
  const auto lines = diagnostics.Lines();
  EXPECT_EQ(diagnostics.Joined().find("failed"), std::string::npos) << diagnostics.Joined();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
    return line.find("over the disk budget") != std::string::npos;
  }));
}

TEST(DiskBudget, PostedBatchesGoOldestFirstAndUnpostedRowsStayWhilePostedOnesCanGo) {
  TempDir dir;
  DiagnosticCapture diagnostics;
  const StatisticHandle poster = OpenSession(dir.path(), "store_budget=16MiB");
  const StatisticHandle other = OpenSession(dir.path(), "x=1; store_budget=16MiB");
  ASSERT_NE(poster, 0u);
  ASSERT_NE(other, 0u);
  Events(other, "old-unposted-", 2);  // the oldest rows of all; the other session never posts
  for (int batch = 0; batch < 4; ++batch) {
    Events(poster, std::string("b").append(std::to_string(batch)) + "-", 2);
    ASSERT_EQ(gndd::SendInit(poster, 1), gndd_store::kRecorded);
  }
  // 10 rows of 900 KiB with 8 of them in batch files pass 10 MiB: the oldest posted batches
  // went, with their files.
  const auto ids = EventIds(dir.path());
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(ids.count(std::string("old-unposted-").append(std::to_string(i)))) << i;
  EXPECT_FALSE(ids.count("b0-0"));
  auto reader = ReadStore(dir.path());
  const auto drops = reader->BudgetDrops();
  const auto events = reader->Counts().events;
  EXPECT_EQ(drops.postedRows, 2 + 8 - events);
  EXPECT_EQ(drops.unpostedRows, 0);
  EXPECT_GE(drops.episodes, 1);
  EXPECT_EQ(static_cast<std::size_t>(drops.episodes), EpisodeLines(diagnostics))
      << diagnostics.Joined();
  // Files go with their rows, oldest first; batch ids on the files that stay are the newest.
  const auto files = BatchFiles(dir.path());
  EXPECT_EQ(static_cast<std::int64_t>(files.size()), 4 - drops.batchFiles);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.back().filename().string().rfind("batch-00000004-", 0), 0u);
  for (const auto& batch : reader->Batches()) {
    const bool fileThere = fs::exists(gndd_store::OutboxPath(dir.path()) / batch.fileName);
    bool rowsThere = false;
    for (const auto& event : reader->Events()) rowsThere |= event.batchId == batch.id;
    // A batch whose file went has no rows left; rows left means its file is there too.
    if (!fileThere) {
      EXPECT_FALSE(rowsThere) << batch.id;
    }
  }
  // Each episode is one line, naming what it dropped.
  EXPECT_NE(diagnostics.Joined().find("posted batch files"), std::string::npos);
}

TEST(DiskBudget, UnpostedRowsGoOldestFirstOnceNothingPostedIsLeft) {
  TempDir dir;
  DiagnosticCapture diagnostics;
  const StatisticHandle poster = OpenSession(dir.path(), "store_budget=16MiB");
  const StatisticHandle other = OpenSession(dir.path(), "");
  Events(poster, "posted-", 4);
  ASSERT_EQ(gndd::SendInit(poster, 1), gndd_store::kRecorded);
  Events(other, "unposted-", 14);  // 12.3 MiB that nobody posts
  Events(poster, "late-", 1);
  ASSERT_EQ(gndd::SendInit(poster, 1), gndd_store::kRecorded);

  auto reader = ReadStore(dir.path());
  const auto drops = reader->BudgetDrops();
  const auto ids = EventIds(dir.path());
  // Every posted row went before the first unposted one.
  EXPECT_EQ(drops.postedRows, 5);
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(ids.count(std::string("posted-").append(std::to_string(i))));
  EXPECT_GT(drops.unpostedRows, 0);
  // The unposted rows that stay are the newest: what went is a prefix.
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(ids.count(std::string("unposted-").append(std::to_string(i))) == 1,
              i >= drops.unpostedRows)
        << i;
  }
  EXPECT_EQ(reader->Counts().events, 14 - drops.unpostedRows);
  EXPECT_EQ(EpisodeLines(diagnostics), static_cast<std::size_t>(drops.episodes));
}

TEST(DiskBudget, BatchesLargerThanTheBudgetStayForTheirUploadAndTheDiagnosticSaysSo) {
  TempDir dir;
  DiagnosticCapture diagnostics;
  // Below the least budget: taken as 16 MiB, and said.
  const StatisticHandle handle = OpenSession(dir.path(), "store_budget=100KiB");
  EXPECT_NE(diagnostics.Joined().find("less than the least budget, 16 MiB"), std::string::npos)
      << diagnostics.Joined();
  Events(handle, "first-", 20);  // 17.6 MiB: four batches of 5 rows (one past 4 MiB each)
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
  const auto first = BatchFiles(dir.path());
  EXPECT_EQ(first.size(), 4u) << "the upload's own batches stay for whoever takes them";
  EXPECT_NE(diagnostics.Joined().find("still over the budget"), std::string::npos)
      << diagnostics.Joined();
  EXPECT_EQ(ReadStore(dir.path())->Counts().events, 0) << "their rows went; the files hold them";

  Events(handle, "second-", 1);
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
  const auto second = BatchFiles(dir.path());
  EXPECT_LT(second.size(), 5u) << "the earlier batches go at the next upload";
  EXPECT_EQ(second.back().filename().string().rfind("batch-00000005-", 0), 0u);
  EXPECT_EQ(ReadStore(dir.path())->BudgetDrops().batchFiles,
            static_cast<std::int64_t>(5 - second.size()));
}

TEST(DiskBudget, AStoreOverItsBudgetAtOpenIsBroughtUnderItThen) {
  TempDir made, copy;
  {
    const StatisticHandle handle = OpenSession(made.path());  // the default, 64 MiB
    Events(handle, "e", 12);
    ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
    Events(handle, "u", 12);
  }
  // The same files in another folder, as a process that ended left them.
  for (const char* suffix : {"", "-wal"}) {
    const fs::path file = gndd_store::DatabasePath(made.path()).string() + suffix;
    if (fs::exists(file)) fs::copy_file(file, copy.path() / file.filename());
  }
  fs::copy(gndd_store::OutboxPath(made.path()), gndd_store::OutboxPath(copy.path()));
  std::ofstream(gndd_store::OutboxPath(copy.path()) / "notes.txt") << std::string(2 << 20, 'n');
  EXPECT_EQ(ReadStore(copy.path())->BudgetDrops().episodes, 0);

  DiagnosticCapture diagnostics;
  ASSERT_NE(OpenSession(copy.path(), "store_budget=16MiB"), 0u);
  auto reader = ReadStore(copy.path());
  const auto drops = reader->BudgetDrops();
  EXPECT_EQ(drops.episodes, 1);
  EXPECT_EQ(drops.batchFiles, 3);
  EXPECT_EQ(drops.postedRows, 12);
  EXPECT_GT(drops.unpostedRows, 0);
  EXPECT_EQ(reader->Counts().events, 12 - drops.unpostedRows);
  EXPECT_TRUE(BatchFiles(copy.path()).empty());
  // A file the store did not make is neither counted nor removed.
  EXPECT_TRUE(fs::exists(gndd_store::OutboxPath(copy.path()) / "notes.txt"));
  EXPECT_EQ(EpisodeLines(diagnostics), 1u) << diagnostics.Joined();
}

TEST(DiskBudget, InitTakesTheBudgetFromItsExtraTextAndSaysWhatItCannotTake) {
  const struct {
    const char* extra;
    const char* said;  // empty: nothing
  } cases[] = {
      {"store_budget=64MiB", ""},
      {"channel=a;store_budget = 2GiB ;x", ""},
      {"store_budget=12 MB", "is not a size"},
      {"store_budget=-1", "is not a size"},
      {"store_budget=99999999999999999999", "is not a size"},
      {"store_budget=99999999999GiB", "is not a size"},
      {"store_budget=1000", "less than the least budget"},
      {"store_budget=16777215", "less than the least budget"},
      {"store_budget=16777216", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    DiagnosticCapture diagnostics;
    EXPECT_NE(OpenSession(dir.path(), c.extra), 0u) << c.extra;
    if (*c.said == '\0') {
      EXPECT_EQ(diagnostics.Joined().find("store_budget"), std::string::npos) << c.extra;
    } else {
      EXPECT_NE(diagnostics.Joined().find(c.said), std::string::npos)
          << c.extra << ": " << diagnostics.Joined();
    }
  }
}

}  // namespace
