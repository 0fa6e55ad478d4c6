// A damaged store is never written into: found at open (a log of another store beside it, a
// page whose bytes were flipped) or by a later statement, it is kept aside untouched under a
// name of its own with its log, a new store takes its place, one diagnostic says so, and no
// call whose row could not be kept returns as if it were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/tuning.h"
#include "numora_testing/child_process.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr int kStoreEvents = 300;  // enough for the events table to have an interior page

int Event(StatisticHandle handle, const char* id) {
  return gndd::EventCount(handle, id, nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
}

std::string Companion(const fs::path& database, const char* suffix) {
  return database.string() + suffix;
}

// The database that was kept aside in `dir`, or an empty path.
fs::path KeptAside(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      return entry.path();
    }
  }
  return {};
}

// The lines that say a store was kept aside.
int KeptAsideLines(const DiagnosticCapture& diagnostics) {
  int lines = 0;
  for (const std::string& line : diagnostics.Lines()) {
    if (line.find("kept it aside untouched as") != std::string::npos) ++lines;
  }
  return lines;
}

// Events in the database file alone, as it is read without its log.
std::int64_t EventsInFileAlone(const fs::path& database) {
  TempDir copy;
  fs::copy_file(database, gndd_store::DatabasePath(copy.path()));
  auto reader = ReadStore(copy.path());
  return reader ? reader->Counts().events : -1;
}

// After Init opened a new store in place of a damaged one: the new store works and holds
// none of the old rows, and the old database is aside, byte for byte as `database` was.
void ExpectANewStoreBesideTheOldOne(const fs::path& dir, StatisticHandle handle,
                                    const std::string& database) {
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Event(handle, "in-the-new-store"), gndd_store::kRecorded);
  auto reader = ReadStore(dir);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->IntegrityCheck(), "ok");
  EXPECT_EQ(reader->Counts().events, 1);
  EXPECT_EQ(reader->Sessions().size(), 1u);
  const fs::path aside = KeptAside(dir);
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(Digest(ReadBytes(aside)), Digest(database));
}

// A log of another store beside a store's database, with the index beside them or without.
// Of a store of the same shape, SQLite reads the pair without a fault, and only the store's
// id in the log tells (after a checkpoint too: the store writes the id again when its log
// starts over); a smaller store's log does not fit the file, which SQLite sees itself.
struct ForeignLog {
  const char* name;
  int storeEvents;
  bool restarted;    // the other store's log started over after a checkpoint
  bool keepIndex;    // the "-shm" stays beside them
  const char* says;  // part of the diagnostic
};

void PrintTo(const ForeignLog& value, std::ostream* out) { *out << value.name; }

class ALogOfAnotherStore : public ::testing::TestWithParam<ForeignLog> {};

TEST_P(ALogOfAnotherStore, IsFoundAtOpenAndKeptAsideWithTheDatabaseUntouched) {
  const ForeignLog& param = GetParam();
  TempDir dir, other;
  MakeStoreInChild(dir.path(), param.storeEvents);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  const fs::path otherDatabase = gndd_store::DatabasePath(other.path());
  if (param.restarted) {
    // The other store is open in this process: its log starts over after a checkpoint, and
    // holds only what was committed since.
    const StatisticHandle otherHandle = OpenSession(other.path());
    ASSERT_NE(otherHandle, 0u);
    ASSERT_EQ(Event(otherHandle, "before"), gndd_store::kRecorded);
    RunSql(otherDatabase, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_EQ(Event(otherHandle, "after"), gndd_store::kRecorded);
  } else {
    MakeStoreInChild(other.path(), 2);
  }
  const std::string log = ReadBytes(Companion(otherDatabase, "-wal"));
  ASSERT_GT(log.size(), 32u);
  std::ofstream(Companion(database, "-wal"), std::ios::binary | std::ios::trunc) << log;
  if (!param.keepIndex) fs::remove(Companion(database, "-shm"));
  const std::string file = ReadBytes(database);

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
  EXPECT_NE(diagnostics.Joined().find(param.says), std::string::npos) << diagnostics.Joined();
  ExpectANewStoreBesideTheOldOne(dir.path(), handle, file);
  const fs::path aside = KeptAside(dir.path());
  EXPECT_EQ(Digest(ReadBytes(Companion(aside, "-wal"))), Digest(log));
  // Without the foreign log, the database kept aside holds its rows as they were.
  EXPECT_EQ(EventsInFileAlone(aside), param.storeEvents);
}

INSTANTIATE_TEST_SUITE_P(Store, ALogOfAnotherStore,
                         ::testing::Values(ForeignLog{"OfTheSameShape", 2, false, false,
                                                      "its log (-wal) belongs to another store"},
                                           ForeignLog{"OfTheSameShapeStartedOver", 2, true, true,
                                                      "its log (-wal) belongs to another store"},
                                           ForeignLog{"OfASmallerStore", kStoreEvents, false, true,
                                                      "its log does not fit it"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An interior page with 40 bytes flipped, found by either check a store makes at open.
struct Check {
  const char* name;
  std::size_t wholeCheckPages;
};

void PrintTo(const Check& value, std::ostream* out) { *out << value.name; }

class AFlippedInteriorPage : public ::testing::TestWithParam<Check> {
 protected:
  void TearDown() override {
    gndd_store::SetWholeCheckLimitForTesting(gndd_store::kDefaultWholeCheckPages);
  }
};

std::uint32_t PageSize(const std::string& bytes) {
  return (static_cast<unsigned char>(bytes.at(16)) << 8) | static_cast<unsigned char>(bytes.at(17));
}

// Where in `file` the last `count` bytes of page `page` begin: an interior page keeps its
// cells at its end.
std::uint64_t EndOfInteriorPage(const fs::path& file, std::uint32_t page, std::size_t count) {
  const std::string bytes = ReadBytes(file);
  const std::uint32_t pageSize = PageSize(bytes);
  const std::uint64_t start = static_cast<std::uint64_t>(page - 1) * pageSize;
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(start)), 0x05)
      << "page " << page << " is not an interior page of a table";
  return start + pageSize - count;
}

TEST_P(AFlippedInteriorPage, IsFoundAtOpenAndKeptAsideUntouched) {
  TempDir dir;
  MakeStoreInChild(dir.path(), kStoreEvents);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  // The database file alone holds everything since the child ended; its log goes, so that
  // SQLite reads the page from the file.
  fs::remove(Companion(database, "-wal"));
  fs::remove(Companion(database, "-shm"));
  FlipBytes(database, EndOfInteriorPage(database, RootPage(database, "events"), 40), 40);
  const std::string flipped = ReadBytes(database);
  gndd_store::SetWholeCheckLimitForTesting(GetParam().wholeCheckPages);

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
  ExpectANewStoreBesideTheOldOne(dir.path(), handle, flipped);
}

INSTANTIATE_TEST_SUITE_P(Store, AFlippedInteriorPage,
                         ::testing::Values(Check{"WholeCheck", gndd_store::kDefaultWholeCheckPages},
                                           Check{"BoundedCheck", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A database file cut to nothing beside a log that holds the store: SQLite would remove such
// a log as stale the moment any connection opened the file, so the store keeps both aside as
// they are instead, and starts a new store.
TEST(Damage, AnEmptyFileBesideItsLogIsKeptAsideWithTheLogUntouched) {
  TempDir dir;
  MakeStoreInChild(dir.path(), 3);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  const std::string log = ReadBytes(Companion(database, "-wal"));
  ASSERT_GT(log.size(), 32u);
  fs::resize_file(database, 0);

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
  EXPECT_NE(diagnostics.Joined().find("the file is empty, but its log holds"), std::string::npos)
      << diagnostics.Joined();
  ExpectANewStoreBesideTheOldOne(dir.path(), handle, "");
  EXPECT_EQ(Digest(ReadBytes(Companion(KeptAside(dir.path()), "-wal"))), Digest(log));
}

// Says that the events table's only leaf has its first free block past the page's end:
// damage the check at open does not read (with the bounded check), which the first insert
// meets.
void DamageTheEventsLeaf(const fs::path& database) {
  const std::string bytes = ReadBytes(database);
  const std::uint64_t leaf = (RootPage(database, "events") - 1) * std::uint64_t{PageSize(bytes)};
  ASSERT_EQ(static_cast<unsigned char>(bytes.at(leaf)), 0x0D);
  std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(leaf + 1));
  file.put(static_cast<char>(0xFF)).put(static_cast<char>(0xF0));
}

// Damage that the check at open does not read (a leaf's free-space list) is met by the
// first statement that writes there: the store stops writing at once, keeps the database
// aside, and the call, whose row went nowhere, is recorded in a new store instead, where the
// session goes on under its handle.
TEST(Damage, FoundByALaterStatementStopsTheWritesAndTheSessionGoesOnInANewStore) {
  TempDir dir;
  MakeStoreInChild(dir.path(), 3);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  fs::remove(Companion(database, "-wal"));
  fs::remove(Companion(database, "-shm"));
  DamageTheEventsLeaf(database);
  const std::string damaged = ReadBytes(database);
  gndd_store::SetWholeCheckLimitForTesting(0);

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  gndd_store::SetWholeCheckLimitForTesting(gndd_store::kDefaultWholeCheckPages);
  ASSERT_NE(handle, 0u) << diagnostics.Joined();
  EXPECT_EQ(KeptAsideLines(diagnostics), 0) << "found at open: " << diagnostics.Joined();

  EXPECT_EQ(Event(handle, "meets-the-damage"), gndd_store::kRecorded);
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
  EXPECT_EQ(Event(handle, "after"), gndd_store::kRecorded);
  EXPECT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);

  auto reader = ReadStore(dir.path());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->IntegrityCheck(), "ok");
  const auto sessions = reader->Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].handle, handle);
  std::vector<std::string> events;
  for (const auto& event : reader->Events()) events.push_back(event.eventId.value_or(""));
  EXPECT_EQ(events, (std::vector<std::string>{"meets-the-damage", "after"}));
  EXPECT_EQ(reader->Counts().unposted, 0);
  // The damaged file was not written once SQLite saw the damage: it is as it was, less
  // what Init recorded before (its session and the store's id in the log), which is in
  // the log kept beside it.
  const fs::path aside = KeptAside(dir.path());
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(Digest(ReadBytes(aside)), Digest(damaged));
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
}

// The same damage in a database another process has open. POSIX renames an open file: the
// database is set aside all the same, and the call goes to a new store. Windows does not, so
// the store writes nothing more there and says why, and the call fails.
TEST(Damage, InADatabaseAnotherProcessHoldsOpen) {
  TempDir dir, gates;
  MakeStoreInChild(dir.path(), 3);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  fs::remove(Companion(database, "-wal"));
  fs::remove(Companion(database, "-shm"));
  numora_testing::ChildProcess other(STORE_CHILD_PATH,
                                     {"staged-post", dir.path().string(), gates.path().string()});
  ASSERT_TRUE(other.started()) << other.error();
  ASSERT_EQ(other.ReadLine(std::chrono::seconds(60)), "opened");
  DamageTheEventsLeaf(database);
  gndd_store::SetWholeCheckLimitForTesting(0);

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  gndd_store::SetWholeCheckLimitForTesting(gndd_store::kDefaultWholeCheckPages);
  ASSERT_NE(handle, 0u) << diagnostics.Joined();
  const int result = Event(handle, "meets-the-damage");
#if defined(_WIN32)
  EXPECT_EQ(result, gndd_store::kStoreFailed);
  EXPECT_NE(diagnostics.Joined().find("it could not be kept aside"), std::string::npos)
      << diagnostics.Joined();
  EXPECT_TRUE(KeptAside(dir.path()).empty());
#else
  EXPECT_EQ(result, gndd_store::kRecorded);
  EXPECT_EQ(KeptAsideLines(diagnostics), 1) << diagnostics.Joined();
  EXPECT_FALSE(KeptAside(dir.path()).empty());
#endif
  other.Kill();
  other.Wait();
}

}  // namespace
