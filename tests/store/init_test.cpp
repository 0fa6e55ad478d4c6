// Opening sessions: handles, what a session records, and every way Init refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/tuning.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

TEST(Init, EachCallOpensAFreshSessionAndSessionsOfOneDirectoryShareTheDatabase) {
  TempDir dir;
  const StatisticHandle first = OpenSession(dir.path());
  // The same directory written differently still names the same store.
  const WideString plain = ToHostText(dir.path());
  const StatisticHandle second = gndd::Init(plain.c_str(), 0, kTestKey, "1", 0, 0, "", "", 0, "");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);

  auto reader = ReadStore(dir.path());
  const auto sessions = reader->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].handle, first);
  EXPECT_EQ(sessions[1].handle, second);
  EXPECT_NE(sessions[0].id, sessions[1].id);
}

TEST(Init, EverySpellingOfOneDirectoryNamesOneStore) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  WideString longSpelling = ToHostText(dir.path());
  // Longer than any path the system takes: only the store's own reading makes it one folder.
  for (int i = 0; i < 100'000; ++i) longSpelling += WIDE_TEXT("/.");
  const WideString spellings[] = {
      ToHostText(dir.path()) + WIDE_TEXT("/"),
      ToHostText(dir.path()) + WIDE_TEXT("//./"),
      ToHostText(dir.path() / "sub" / ".."),
      longSpelling,
  };
  ASSERT_NE(OpenSession(dir.path()), 0u);
  for (const WideString& spelling : spellings) {
    EXPECT_NE(gndd::Init(spelling.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
  }
  auto reader = ReadStore(dir.path());
  EXPECT_EQ(reader->Sessions().size(), 1u + std::size(spellings));
  EXPECT_FALSE(fs::exists(gndd_store::DatabasePath(dir.path() / "sub")));
}

// What SQLite adds of its own (statistics of ANALYZE) does not make a store another's.
TEST(Init, AStoreWithSqlitesStatisticsIsStillTheStores) {
  TempDir dir;
  MakeStoreInChild(dir.path(), 2);
  RunSql(gndd_store::DatabasePath(dir.path()), "ANALYZE");
  DiagnosticCapture diagnostics;
  EXPECT_NE(OpenSession(dir.path()), 0u) << diagnostics.Joined();
}

// The store's names are UTF-8 on every system; SQLite is handed them as such, also on Windows,
// where a narrow path would be read in the ANSI code page.
TEST(Init, ADataDirectoryNamedBeyondAsciiHoldsItsStore) {
  TempDir dir;
  const fs::path data = dir.path() / fs::path(u8"donn\u00e9es-\u00df-\u65e5\u672c");
  fs::create_directory(data);
  const StatisticHandle handle = OpenSession(data);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(gndd::EventCount(handle, "e", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  EXPECT_TRUE(fs::exists(gndd_store::DatabasePath(data)));
  EXPECT_EQ(ReadStore(data)->Counts().events, 1);
}

TEST(Init, DotDotAfterALinkNamesTheFolderTheSystemResolves) {
  TempDir dir;
  fs::create_directories(dir.path() / "real" / "inner");
  fs::create_directories(dir.path() / "real" / "data");
  fs::create_directories(dir.path() / "data");
  std::error_code error;
  fs::create_directory_symlink(dir.path() / "real" / "inner", dir.path() / "link", error);
  if (error) GTEST_SKIP() << "cannot make a directory link here: " << error.message();

  // The system reads link/.. as real/, not as the folder that holds the link.
  const fs::path viaLink = dir.path() / "link" / ".." / "data";
  const WideString dataDir = ToHostText(viaLink);
  ASSERT_NE(gndd::Init(dataDir.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
  EXPECT_TRUE(fs::exists(gndd_store::DatabasePath(dir.path() / "real" / "data")));
  EXPECT_FALSE(fs::exists(gndd_store::DatabasePath(dir.path() / "data")));

  // A trailing ".." resolves the same way.
  const WideString parentDir = ToHostText(dir.path() / "link" / "..");
  ASSERT_NE(gndd::Init(parentDir.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
  EXPECT_TRUE(fs::exists(gndd_store::DatabasePath(dir.path() / "real")));
  EXPECT_FALSE(fs::exists(gndd_store::DatabasePath(dir.path())));
}

TEST(Init, RecordsEveryArgumentAndOnlyAFingerprintOfTheKey) {
  TempDir dir;
  const WideString dataDir = dir.HostDir();
  const StatisticHandle handle = gndd::Init(dataDir.c_str(), -3, kTestKey, "5.2.0.1", 4000000000u,
                                            6, nullptr, "", 255, "\xff\xfe raw");
  ASSERT_NE(handle, 0u);

  auto reader = ReadStore(dir.path());
  const auto sessions = reader->Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const gndd_store::SessionRow& s = sessions[0];
  EXPECT_EQ(s.handle, handle);
  EXPECT_EQ(s.dataDir, StoredForm(dataDir));
  EXPECT_EQ(s.initParam, -3);
  EXPECT_EQ(s.version, "5.2.0.1");
  EXPECT_EQ(s.tickCount, 4000000000u);
  EXPECT_EQ(s.reserved, 6);
  EXPECT_EQ(s.channelId, std::nullopt);
  EXPECT_EQ(s.language, "");
  EXPECT_EQ(s.level, 255);
  EXPECT_EQ(s.extra, "\xff\xfe raw");
  EXPECT_EQ(s.processId, ::getpid());
  EXPECT_EQ(s.appKeyFingerprint.size(), 16u);

  // The key is nowhere in the store's files, in any form a reader could spot.
  reader.reset();
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadBytes(entry.path()).find(kTestKey), std::string::npos) << entry.path();
    }
  }
}

TEST(Init, KeysAreToldApartByFingerprint) {
  TempDir dir;
  const WideString dataDir = dir.HostDir();
  const char otherKey[] = "ffffffffffffffffffffffffffffffffffffffffffffffff";
  ASSERT_NE(gndd::Init(dataDir.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
  ASSERT_NE(gndd::Init(dataDir.c_str(), 0, otherKey, "", 0, 0, "", "", 0, ""), 0u);
  ASSERT_NE(gndd::Init(dataDir.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
  const auto sessions = ReadStore(dir.path())->Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_NE(sessions[0].appKeyFingerprint, sessions[1].appKeyFingerprint);
  EXPECT_EQ(sessions[0].appKeyFingerprint, sessions[2].appKeyFingerprint);
}

// Each way of refusing: the setup makes the data directory (or key) bad, `reason` is part of
// the diagnostic line that must explain it.
struct Refusal {
  const char* name;
  const char* key;
  // Returns the data directory to pass (as UTF-16), given a fresh temporary directory.
  WideString (*prepare)(const fs::path& temp);
  const char* reason;
  bool passNullDirectory = false;
};

void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

WideString Good(const fs::path& temp) { return ToHostText(temp) + WIDE_TEXT("/"); }

WideString Missing(const fs::path& temp) { return ToHostText(temp / "not-there") + WIDE_TEXT("/"); }

WideString AFile(const fs::path& temp) {
  std::ofstream(temp / "plain-file") << "x";
  return ToHostText(temp / "plain-file");
}

WideString Unwritable(const fs::path& temp) {
#if defined(_WIN32)
  return ToHostText(temp) + WIDE_TEXT("/");  // the case is skipped: see kCanMakeUnwritable
#else
  // Permission bits do not stop root; nothing can be created in /proc by anyone.
  if (::geteuid() == 0) return WIDE_TEXT("/proc/");
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
  return ToHostText(temp) + WIDE_TEXT("/");
#endif
}

WideString GarbageStore(const fs::path& temp) {
  std::ofstream(gndd_store::DatabasePath(temp)) << std::string(4096, 'g');
  return ToHostText(temp) + WIDE_TEXT("/");
}

WideString LaterSchema(const fs::path& temp) {
  sqlite3* db = nullptr;
  sqlite3_open(Utf8Path(gndd_store::DatabasePath(temp)).c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t (x); PRAGMA user_version = 99;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ToHostText(temp) + WIDE_TEXT("/");
}

WideString Empty(const fs::path&) { return WIDE_TEXT(""); }

WideString LoneSurrogate(const fs::path& temp) { return ToHostText(temp) + WIDE_TEXT("/\xD800/"); }

#if defined(_WIN32)
constexpr bool kCanMakeUnwritable = false;
#else
constexpr bool kCanMakeUnwritable = true;
#endif

const Refusal kRefusals[] = {
    {"NullKey", nullptr, Good, "no application key"},
    {"ShortKey", "0123456789abcdef0123456789abcdef0123456789abcde", Good, "has 47 characters"},
    {"LongKey", "0123456789abcdef0123456789abcdef0123456789abcdef0", Good, "has 49 characters"},
    {"UppercaseKey", "0123456789ABCDEF0123456789abcdef0123456789abcdef", Good, "position 11"},
    {"NonHexKey", "0123456789abcdef0123456789abcdef0123456789abcdeg", Good, "position 48"},
    {"EmptyKey", "", Good, "has 0 characters"},
    {"NullDirectory", kTestKey, Good, "no data directory", true},
    {"EmptyDirectory", kTestKey, Empty, "no data directory"},
    {"MissingDirectory", kTestKey, Missing, "does not exist"},
    {"DirectoryIsAFile", kTestKey, AFile, "not a directory"},
    {"UnwritableDirectory", kTestKey, Unwritable, "not writable"},
    {"NotADatabase", kTestKey, GarbageStore, "not a database"},
    {"LaterSchemaVersion", kTestKey, LaterSchema, "schema version 99"},
    {"DirectoryNotUtf16", kTestKey, LoneSurrogate, "not valid UTF-16"},
};

class InitRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(InitRefuses, ReturnsZeroAndSaysWhyWithoutTheKey) {
  const Refusal& refusal = GetParam();
  if (refusal.prepare == Unwritable && !kCanMakeUnwritable) {
    GTEST_SKIP() << "Wine gives every process every right on its files: no folder here is "
                    "unwritable to the test";
  }
  TempDir dir;
  const WideString dataDir = refusal.prepare(dir.path());
  DiagnosticCapture diagnostics;
  const StatisticHandle handle = gndd::Init(refusal.passNullDirectory ? nullptr : dataDir.c_str(),
                                            0, refusal.key, "1", 0, 0, "c", "en-US", 255, "");
  EXPECT_EQ(handle, 0u);
  const std::string said = diagnostics.Joined();
  EXPECT_NE(said.find(refusal.reason), std::string::npos) << said;
  if (refusal.key != nullptr && *refusal.key != '\0') {
    EXPECT_EQ(said.find(refusal.key), std::string::npos) << "the key was logged";
  }
}

INSTANTIATE_TEST_SUITE_P(Store, InitRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Init, AfterARefusalALaterInitOfTheSameDirectorySucceeds) {
  TempDir dir;
  const WideString dataDir = dir.HostDir();
  DiagnosticCapture quiet;
  EXPECT_EQ(gndd::Init(dataDir.c_str(), 0, "short", "", 0, 0, "", "", 0, ""), 0u);
  EXPECT_NE(gndd::Init(dataDir.c_str(), 0, kTestKey, "", 0, 0, "", "", 0, ""), 0u);
}

// After each commit the store looks whether the database at its path is still the file it
// has open. A look that the system could not make (out of memory, too many open files) is
// no sign of a replaced database: the call that met it fails, and the store goes on.
TEST(Init, ALookAtTheDatabasesPathThatCouldNotBeMadeFailsOneCallNotTheStore) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  DiagnosticCapture diagnostics;
  gndd_store::FailPathChecksForTesting(1);
  EXPECT_EQ(gndd::EventCount(handle, "unchecked", nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
            gndd_store::kStoreFailed);
  EXPECT_NE(diagnostics.Joined().find("cannot tell whether the database is still at its path "
                                      "(Cannot allocate memory)"),
            std::string::npos)
      << diagnostics.Joined();
  for (const char* id : {"after", "and-after"}) {
    EXPECT_EQ(gndd::EventCount(handle, id, nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
              gndd_store::kRecorded);
  }
  EXPECT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);
  // Init finds the same store current: it is not opened anew.
  EXPECT_NE(OpenSession(dir.path()), 0u);
  EXPECT_EQ(diagnostics.Joined().find("removed or replaced"), std::string::npos)
      << diagnostics.Joined();
  std::vector<std::string> ids;
  for (const auto& event : ReadStore(dir.path())->Events()) ids.push_back(*event.eventId);
  // The failed call's row went in before the look: the call said only that it could not
  // vouch for it.
  EXPECT_EQ(ids, (std::vector<std::string>{"unchecked", "after", "and-after"}));
}

}  // namespace
