// A database the store refuses stays byte for byte as it was, and nothing is added beside
// it: no outbox, no "-wal" or "-shm", nothing switched to WAL mode or checkpointed. The
// folder is listed and every file read whole before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

// A database the store must refuse, and what the refusal says. `make` is false where this
// system cannot make the case.
struct Foreign {
  const char* name;
  bool (*make)(const fs::path& database);
  const char* reason;
};

void PrintTo(const Foreign& value, std::ostream* out) { *out << value.name; }

// A store of this library's, made by another process, with `companion` ("-wal" or "-shm")
// replaced by what `put` makes there.
bool StoreWithOddCompanion(const fs::path& database, const char* companion,
                           bool (*put)(const fs::path& at)) {
  MakeStoreInChild(database.parent_path(), 2);
  const fs::path at = database.string() + companion;
  fs::remove(at);
  return put(at);
}

bool AFolder(const fs::path& at) { return fs::create_directory(at); }
bool ALink(const fs::path& at) { return MakeLink(at.parent_path() / "elsewhere", at); }

const Foreign kForeign[] = {
    {"LaterSchema",
     [](const fs::path& db) {
       MakeDatabase(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1); PRAGMA user_version = 99;");
       return true;
     },
     "schema version 99"},
    {"LaterSchemaInWalMode",
     [](const fs::path& db) {
       MakeDatabase(db,
                    "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1); "
                    "PRAGMA user_version = 99;");
       return true;
     },
     "schema version 99"},
    // Its last commit is in the log alone, which refusing must not take into the file.
    {"LaterSchemaWithItsLastCommitInItsLog",
     [](const fs::path& db) {
       MakeDatabaseKeepingLog(db, "CREATE TABLE t (x); PRAGMA user_version = 99;");
       return true;
     },
     "schema version 99"},
    {"AnotherProgramsTables",
     [](const fs::path& db) {
       MakeDatabase(db, "CREATE TABLE notes (text);");
       return true;
     },
     "it holds table notes, which the store does not make"},
    // A version of the store's own (1, which it takes up, or 2), which alone does not make a
    // database the store's.
    {"AnotherProgramsTablesAtTheStoresVersion",
     [](const fs::path& db) {
       MakeDatabase(db, "CREATE TABLE notes (text); PRAGMA user_version = 1;");
       return true;
     },
     "it is not this store's: it holds table notes"},
    {"AnotherProgramsTablesAtTheStoresVersionInItsLog",
     [](const fs::path& db) {
       MakeDatabaseKeepingLog(db, "CREATE TABLE notes (text); PRAGMA user_version = 2;");
       return true;
     },
     "it is not this store's: it holds table notes"},
    {"NotADatabase",
     [](const fs::path& db) {
       std::ofstream(db) << std::string(4096, 'g');
       return true;
     },
     "not a database"},
    {"TheIndexIsAFolder",
     [](const fs::path& db) { return StoreWithOddCompanion(db, "-shm", AFolder); },
     "gndd-statistics.db-shm is not a plain file"},
    {"TheLogIsAFolder",
     [](const fs::path& db) { return StoreWithOddCompanion(db, "-wal", AFolder); },
     "gndd-statistics.db-wal is not a plain file"},
    {"TheIndexIsALink", [](const fs::path& db) { return StoreWithOddCompanion(db, "-shm", ALink); },
     "gndd-statistics.db-shm is not a plain file"},
    {"TheIndexIsAFifo",
     [](const fs::path& db) { return StoreWithOddCompanion(db, "-shm", MakeFifo); },
     "gndd-statistics.db-shm is not a plain file"},
};

class RefusedDatabase : public ::testing::TestWithParam<Foreign> {};

TEST_P(RefusedDatabase, StaysByteForByteAsItWasAndNothingIsAddedBesideIt) {
  TempDir dir;
  if (!GetParam().make(gndd_store::DatabasePath(dir.path()))) {
    GTEST_SKIP() << "this system cannot make the case (Wine shows programs no links, and "
                    "Windows has no FIFOs)";
  }
  const auto before = Snapshot(dir.path());
  DiagnosticCapture diagnostics;
  EXPECT_EQ(OpenSession(dir.path()), 0u);
  EXPECT_NE(diagnostics.Joined().find(GetParam().reason), std::string::npos)
      << diagnostics.Joined();
  EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Store, RefusedDatabase, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
