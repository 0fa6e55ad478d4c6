// The check a store makes of its database when it opens it, before it writes a row, at a
// cost that stays within a few milliseconds however large the database grows
// (docs/performance.md measures it):
//   - a database of at most WholeCheckLimit() pages gets SQLite's quick_check, whole;
//   - a larger one gets the structure of every table and index above its leaves (the
//     interior pages: the page types, cells within their page, child pages that exist and
//     are met once, keys in order), and the pages down the right-hand edge, where new rows
//     go. Those are read from the file itself, where a page the log holds a newer copy of
//     may be older than what SQLite reads; so a finding there is only a reason to run
//     quick_check, whose answer decides.
#pragma once

#include <cstddef>
#include <string>

#include "../../common/sqlite.h"

namespace gndd_store {

inline constexpr std::size_t kWholeCheckPagesAtFirst = 256;

// The limit above which a database is not checked whole; the testing build can change it.
std::size_t WholeCheckLimit();
void SetWholeCheckLimit(std::size_t pages);

// What is damaged in `db` (a connection to a store's database, in no transaction), or empty
// when the check found nothing. Reads in one transaction; writes nothing.
std::string FindDamage(const sqlite::Database& db);

}  // namespace gndd_store
