// The store's tables, versioned with PRAGMA user_version. A database is this store's when
// its version is one this library knows and it holds exactly that version's tables (SQLite's
// own objects aside); versions 1 and 2 are taken up by adding what the later ones add. A
// database of a later version is refused rather than written to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sqlite.h"

namespace gndd_store::schema {

inline constexpr std::int64_t kVersion = 3;

// Whose a database is, as far as it says, read in one snapshot.
struct SchemaView {
  enum class Kind {
    kEmpty,  // no tables, version 0: a store may be made in it
    kOurs,   // version 1, 2 or 3, with exactly that version's tables
    kLater,  // a version after this library's
    kOther,  // anything else: another program's
  };
  Kind kind = Kind::kOther;
  std::int64_t version = 0;
  std::int64_t pageCount = 0;
  std::optional<std::string> storeId;  // version 2 and later: the store's id
  std::string problem;                 // kLater and kOther: why it is not a store to write
};

// Reads the version, the tables with their definitions, the size and the store's id in one
// read transaction (or in the caller's, if one is open), writing nothing. False with
// `reason`, and SQLite's result in `rc`, when SQLite cannot read them.
bool Read(const sqlite::Database& db, SchemaView& view, std::string& reason, int& rc);
// In the caller's write transaction: this version's tables, in an empty database, with the
// store's id `storeId`.
bool Create(sqlite::Database& db, const std::string& storeId, std::int64_t nowMs,
            std::string& reason);
// In the caller's write transaction: a store of version 1 or 2 becomes one of version 3.
bool Migrate(sqlite::Database& db, const std::string& storeId, std::int64_t nowMs,
             std::string& reason);
// For readers: true when the database is a store of a version this library reads.
bool Check(const sqlite::Database& db, std::string& reason);

}  // namespace gndd_store::schema
