// The database file of a store and the files beside it, as the store finds, makes and sets
// them aside when it opens. Everything here runs under the data directory's FolderLock, so
// that the store's processes never do it at once.
//
// Whose a database is, is read before anything is written, without leaving a file beside it
// (sqlite/read_only_open.h): the file alone (its version, tables, their definitions and the
// store's id), then, when its log holds frames, the database through its log. A database
// whose file or log is another program's, or of a later version, is refused and stays as it
// was. One that is this store's but damaged (its file or its log unreadable, a log that
// belongs to another store or would shrink the file) is set aside whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../../platform/files.h"

namespace gndd_store {

struct DatabaseVerdict {
  enum class Kind {
    kMissing,  // nothing at the path
    kEmpty,    // an empty database (no tables, version 0): a store may be made in it
    kOurs,     // a store of a version this library writes or takes up
    kRefused,  // not to be written: `reason` says why
    kDamaged,  // this store's, damaged: `reason` says how
  };
  Kind kind = Kind::kMissing;
  std::string reason;
  std::int64_t version = 0;                        // kOurs
  std::optional<platform::FileIdentity> identity;  // the file that was looked at
};

// Looks at the database at `databasePath` (a plain file or nothing: the caller checked)
// without writing anything and without leaving anything beside it.
DatabaseVerdict InspectDatabase(const std::string& databasePath);

// Makes a store of this version under a private name in the database's folder, complete on
// the disk, then gives it the name `databasePath` unless something has that name by then:
// `taken` says so, and the private file is gone either way. False with `reason` when the
// store cannot be made.
bool CreateDatabase(const std::string& databasePath, bool& taken, std::string& reason);

// Renames the database and its "-wal" and "-shm" to "<database>.damaged-<UTC time>" (with
// "-2", "-3", ... when that is taken), the companions first, so that no later database at the
// path meets them; nothing is written or removed. Only while the path still names
// `identity`; false with `reason` otherwise, or when a rename fails (then what was moved is
// moved back). `aside` gets the new name of the database.
bool SetDatabaseAside(const std::string& databasePath, const platform::FileIdentity& identity,
                      std::string& aside, std::string& reason);

// 32 hexadecimal digits drawn at random: a new store's id.
std::string NewStoreId();

}  // namespace gndd_store
