// A database the store refuses stays byte for byte as it was, and nothing is added beside
// it: no outbox, and on Windows none of the companion files the store makes for SQLite.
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

// A database the store must refuse, and what the refusal says.
struct Foreign {
  const char* name;
  void (*make)(const fs::path& database);
  const char* reason;
};

void PrintTo(const Foreign& value, std::ostream* out) { *out << value.name; }

const Foreign kForeign[] = {
    {"LaterSchema",
     [](const fs::path& db) {
       MakeDatabase(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1); PRAGMA user_version = 99;");
     },
     "schema version 99"},
    {"LaterSchemaInWalMode",
     [](const fs::path& db) {
       MakeDatabase(db,
                    "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1); "
                    "PRAGMA user_version = 99;");
     },
     "schema version 99"},
    {"AnotherProgramsTables",
     [](const fs::path& db) { MakeDatabase(db, "CREATE TABLE notes (text);"); },
     "schema version 0"},
    {"NotADatabase", [](const fs::path& db) { std::ofstream(db) << std::string(4096, 'g'); },
     "not a database"},
};

class RefusedDatabase : public ::testing::TestWithParam<Foreign> {};

TEST_P(RefusedDatabase, StaysByteForByteAsItWasAndNothingIsAddedBesideIt) {
  TempDir dir;
  GetParam().make(gndd_store::DatabasePath(dir.path()));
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
