// The store's tables. Versioned with PRAGMA user_version; a store of a later version is
// refused rather than written to.
#pragma once

#include <cstdint>
#include <string>

#include "sqlite.h"

namespace gndd_store::schema {

inline constexpr std::int64_t kVersion = 1;

// Reads, without writing anything, whether the database is empty or a store of this
// version; false with `reason` for anything else (not a database, another version, tables
// of something else). Run before anything may change the file.
bool Inspect(const sqlite::Database& db, std::string& reason);
// Creates the tables in an empty database, or checks that an existing one is of this
// version. On failure `reason` says why.
bool CreateOrCheck(sqlite::Database& db, std::string& reason);
// For readers: true when the database carries this version's tables.
bool Check(const sqlite::Database& db, std::string& reason);

}  // namespace gndd_store::schema
