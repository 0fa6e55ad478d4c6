// Where a store keeps its files inside the data directory that Init was given.
#pragma once

#include <filesystem>

namespace gndd_store {

// The SQLite database (WAL mode, so "-wal" and "-shm" files sit beside it while it is open).
inline constexpr char kDatabaseFileName[] = "gndd-statistics.db";
// Upload batches, one NDJSON file each, named kBatchFilePrefix + 8-digit batch id +
// kBatchFileSuffix. Whatever takes them from here may remove them.
inline constexpr char kOutboxDirName[] = "gndd-outbox";
inline constexpr char kBatchFilePrefix[] = "batch-";
inline constexpr char kBatchFileSuffix[] = ".ndjson";

inline std::filesystem::path DatabasePath(const std::filesystem::path& dataDir) {
  return dataDir / kDatabaseFileName;
}

inline std::filesystem::path OutboxPath(const std::filesystem::path& dataDir) {
  return dataDir / kOutboxDirName;
}

}  // namespace gndd_store
