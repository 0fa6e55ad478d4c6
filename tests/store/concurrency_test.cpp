// Many callers at once: exact counts, shared commits, and concurrent opening.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/tuning.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr auto kQueueTimeout = std::chrono::seconds(30);

TEST(Concurrency, ManyWritersLeaveExactlyTheirRows) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  constexpr int kThreads = 16;
  constexpr int kCallsEach = 100;
  RecordFixture phone("356938035643809");

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        const int result = i % 4 == 0 ? gndd::SendDevInfo(handle, phone.get())
                                      : gndd::EventCount(handle, id.c_str(), id.c_str(),
                                                         phone.get(), 0, nullptr, 0, nullptr, 1);
        EXPECT_EQ(result, gndd_store::kRecorded);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  auto reader = ReadStore(dir.path());
  const auto events = reader->Events();
  EXPECT_EQ(events.size(), static_cast<std::size_t>(kThreads * kCallsEach * 3 / 4));
  EXPECT_EQ(reader->DeviceReports().size(), static_cast<std::size_t>(kThreads * kCallsEach / 4));
  std::set<std::string> ids;
  for (const auto& event : events) {
    EXPECT_EQ(event.data, event.eventId);  // each row whole, its texts its own
    ids.insert(event.eventId.value_or(""));
  }
  EXPECT_EQ(ids.size(), events.size());
}

// Callers queued while the leaders are held are committed together once they go on; with one
// row per commit each gets a transaction of its own. The thread that commits the first group
// goes on with the groups queued behind it, up to kMaxGroupsLedInARow in a row, and then hands
// the lead to the next group's first caller.
// More groups waiting than the group commit has words to wait on (one row a commit, many
// callers): groups share words, and a release that wakes one sleeper of its word may wake one
// of a later group's; every call still returns with its row committed.
TEST(Concurrency, MoreWaitingGroupsThanWaitWordsAllReturn) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  gndd_store::SetMaxRowsPerCommit(1);
  constexpr int kThreads = 48;
  constexpr int kCallsEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsEach; ++i) {
        EXPECT_EQ(gndd::EventCount(handle, "e", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                  gndd_store::kRecorded);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  gndd_store::SetMaxRowsPerCommit(gndd_store::kDefaultMaxRowsPerCommit);
  EXPECT_EQ(ReadStore(dir.path())->Counts().events, kThreads * kCallsEach);
}

// A reader opened beside the library while it writes, as the simulator reads its store
// (on Windows each has a SQLite of its own in the process; their locks are the system's, per
// handle): every read opens and reads, counts never go back, and the store stays whole.
TEST(Concurrency, AReaderBesideTheWritersReadsThroughoutAndTheStoreStaysWhole) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 150;
  std::atomic<int> writing{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                  gndd_store::kRecorded);
      }
      writing.fetch_sub(1);
    });
  }
  std::int64_t last = 0;
  int reads = 0;
  // Reads until the writers are done, and once more after.
  for (bool done = false; !done; ++reads) {
    done = writing.load() == 0;
    auto reader = ReadStore(dir.path());
    ASSERT_NE(reader, nullptr);
    const std::int64_t events = reader->Counts().events;
    EXPECT_GE(events, last) << "a later read saw fewer events";
    last = events;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(last, kThreads * kCallsEach);
  EXPECT_GE(reads, 1);
  EXPECT_EQ(ReadStore(dir.path())->IntegrityCheck(), "ok");
}

// A reader of a store without a log reads the file alone, taking no lock: a writer that comes
// meanwhile (its rows in a new log, or checkpointed into the file) makes what it read stale,
// and it says so.
TEST(Concurrency, AReaderOfTheFileAloneSaysWhenAWriterChangedTheFile) {
  TempDir dir;
  MakeStoreInChild(dir.path(), 2);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  fs::remove(database.string() + "-wal");
  fs::remove(database.string() + "-shm");
  auto reader = ReadStore(dir.path());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Counts().events, 2);
  EXPECT_FALSE(reader->Stale());
  // Another connection writes, and closes.
  RunSql(database,
         "INSERT INTO events (handle, event_id, reserved1, reserved2, count, received_at_ms) "
         "VALUES (0, 'later', 0, 0, 1, 0)");
  EXPECT_TRUE(reader->Stale());
  EXPECT_EQ(ReadStore(dir.path())->Counts().events, 3);
}

struct Grouping {
  const char* name;
  std::size_t maxRowsPerCommit;
  std::uint64_t expectedTransactions;
};

// Groups committed by another thread than their first caller's, of `groups` queued at once.
std::uint64_t LedForAnother(std::uint64_t groups) {
  const std::uint64_t runs =
      (groups + gndd_store::kMaxGroupsLedInARow - 1) / gndd_store::kMaxGroupsLedInARow;
  return groups - runs;
}

void PrintTo(const Grouping& value, std::ostream* out) { *out << value.name; }

// Undoes what a test changed of the process-wide group-commit settings.
void ResetWriters() {
  gndd_store::HoldWritersForTesting(false);
  gndd_store::SetMaxRowsPerCommit(gndd_store::kDefaultMaxRowsPerCommit);
}

class GroupCommit : public ::testing::TestWithParam<Grouping> {
 protected:
  void TearDown() override { ResetWriters(); }
};

constexpr std::size_t kQueuedCalls = 12;

TEST_P(GroupCommit, QueuedCallsShareCommitsUpToTheLimit) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  gndd_store::SetMaxRowsPerCommit(GetParam().maxRowsPerCommit);

  gndd_store::HoldWritersForTesting(true);
  const gndd_store::WriterStats before = gndd_store::GetWriterStats();
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < kQueuedCalls; ++i) {
    callers.emplace_back([&, i] {
      const std::string id = std::to_string(i);
      EXPECT_EQ(gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                gndd_store::kRecorded);
    });
  }
  ASSERT_TRUE(gndd_store::WaitForQueuedCallsForTesting(kQueuedCalls, kQueueTimeout));
  gndd_store::HoldWritersForTesting(false);
  for (auto& caller : callers) caller.join();

  const gndd_store::WriterStats after = gndd_store::GetWriterStats();
  EXPECT_EQ(after.rows - before.rows, kQueuedCalls);
  EXPECT_EQ(after.transactions - before.transactions, GetParam().expectedTransactions);
  EXPECT_EQ(after.ledForAnother - before.ledForAnother,
            LedForAnother(GetParam().expectedTransactions));
  EXPECT_EQ(ReadStore(dir.path())->Events().size(), kQueuedCalls);
}

INSTANTIATE_TEST_SUITE_P(Store, GroupCommit,
                         ::testing::Values(Grouping{"AllTogether", 64, 1},
                                           Grouping{"FivePerCommit", 5, 3},
                                           Grouping{"Autocommit", 1, kQueuedCalls}),
                         [](const auto& info) { return std::string(info.param.name); });

// A forced upload queued between rows goes alone: the rows queued before it are committed
// first and are all in its batch, the rows queued after it are in a later transaction and
// stay unposted.
struct PostInQueue {
  const char* name;
  std::size_t rowsBefore, rowsAfter, maxRowsPerCommit;
  std::uint64_t expectedTransactions;
};

void PrintTo(const PostInQueue& value, std::ostream* out) { *out << value.name; }

class PostInGroupCommit : public ::testing::TestWithParam<PostInQueue> {
 protected:
  void TearDown() override { ResetWriters(); }
};

// Starts one caller per row, each recording event `prefix` + its index, and returns once
// all of them are queued (`queuedBefore` calls were queued already).
void QueueEvents(std::vector<std::thread>& callers, StatisticHandle handle, const char* prefix,
                 std::size_t rows, std::size_t queuedBefore) {
  for (std::size_t i = 0; i < rows; ++i) {
    callers.emplace_back([handle, id = prefix + std::to_string(i)] {
      EXPECT_EQ(gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                gndd_store::kRecorded);
    });
  }
  ASSERT_TRUE(gndd_store::WaitForQueuedCallsForTesting(queuedBefore + rows, kQueueTimeout));
}

TEST_P(PostInGroupCommit, RowsBeforeAreItsBatchAndRowsAfterAreNot) {
  const PostInQueue& param = GetParam();
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  gndd_store::SetMaxRowsPerCommit(param.maxRowsPerCommit);

  gndd_store::HoldWritersForTesting(true);
  const gndd_store::WriterStats before = gndd_store::GetWriterStats();
  std::vector<std::thread> callers;
  QueueEvents(callers, handle, "before-", param.rowsBefore, 0);
  callers.emplace_back([handle] { EXPECT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded); });
  ASSERT_TRUE(gndd_store::WaitForQueuedCallsForTesting(param.rowsBefore + 1, kQueueTimeout));
  QueueEvents(callers, handle, "after-", param.rowsAfter, param.rowsBefore + 1);
  gndd_store::HoldWritersForTesting(false);
  for (auto& caller : callers) caller.join();

  const gndd_store::WriterStats after = gndd_store::GetWriterStats();
  EXPECT_EQ(after.rows - before.rows, param.rowsBefore + 1 + param.rowsAfter);
  EXPECT_EQ(after.transactions - before.transactions, param.expectedTransactions);
  auto reader = ReadStore(dir.path());
  const auto batches = reader->Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].rowCount, static_cast<std::int64_t>(param.rowsBefore));
  std::size_t posted = 0, unposted = 0;
  for (const auto& event : reader->Events()) {
    const bool queuedBefore = event.eventId.value_or("").rfind("before-", 0) == 0;
    EXPECT_EQ(event.batchId.has_value(), queuedBefore) << event.eventId.value_or("");
    ++(queuedBefore ? posted : unposted);
  }
  EXPECT_EQ(posted, param.rowsBefore);
  EXPECT_EQ(unposted, param.rowsAfter);
}

INSTANTIATE_TEST_SUITE_P(Store, PostInGroupCommit,
                         ::testing::Values(PostInQueue{"RowsOnBothSides", 4, 3, 64, 3},
                                           PostInQueue{"LimitSplitsTheRowsBefore", 7, 2, 3, 5},
                                           PostInQueue{"NothingAfter", 5, 0, 64, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GroupCommit, SessionsOfOneDirectorySpelledDifferentlyShareOneStore) {
  TempDir dir;
  const WideString plain = ToHostText(dir.path());
  const WideString dotted = ToHostText(dir.path()) + WIDE_TEXT("/./");
  const StatisticHandle first = gndd::Init(plain.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, "");
  const StatisticHandle second = gndd::Init(dotted.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, "");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  gndd_store::HoldWritersForTesting(true);
  const gndd_store::WriterStats before = gndd_store::GetWriterStats();
  std::vector<std::thread> callers;
  for (const StatisticHandle handle : {first, second}) {
    callers.emplace_back([handle] {
      EXPECT_EQ(gndd::EventCount(handle, "e", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                gndd_store::kRecorded);
    });
  }
  ASSERT_TRUE(gndd_store::WaitForQueuedCallsForTesting(2, kQueueTimeout));
  gndd_store::HoldWritersForTesting(false);
  for (auto& caller : callers) caller.join();
  // One store took both queued calls in one transaction; two stores would need two.
  const gndd_store::WriterStats after = gndd_store::GetWriterStats();
  EXPECT_EQ(after.rows - before.rows, 2u);
  EXPECT_EQ(after.transactions - before.transactions, 1u);
}

TEST(Concurrency, ConcurrentInitsOfOneDirectoryGetDistinctHandlesInOneStore) {
  TempDir dir;
  constexpr int kThreads = 8;
  std::vector<StatisticHandle> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { handles[t] = OpenSession(dir.path()); });
  }
  for (auto& thread : threads) thread.join();

  const std::set<StatisticHandle> distinct(handles.begin(), handles.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(distinct.count(0), 0u);
  const auto sessions = ReadStore(dir.path())->Sessions();
  ASSERT_EQ(sessions.size(), static_cast<std::size_t>(kThreads));
  for (const auto& session : sessions) EXPECT_EQ(distinct.count(session.handle), 1u);
}

}  // namespace
