// The names of files in the outbox. A batch file is named by its batch id and a number of
// its own, drawn at random when the batch is written, so that no name is ever given twice,
// even when a lost commit lets a later batch take the same id. The store writes a batch
// under a temporary name first and removes nothing in the outbox but its own temporaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gndd_store {

// "batch-00000042-9f86d081884c7d65.ndjson"
std::string BatchFileName(std::int64_t batchId, std::uint64_t unique);
// ".batch-00000042-9f86d081884c7d65.ndjson.tmp"
std::string TemporaryName(const std::string& batchFileName);

// The batch id in a name BatchFileName() makes, or in the "batch-00000042.ndjson" of stores
// written before names had their own number; nullopt for any other name.
std::optional<std::int64_t> BatchIdOfName(std::string_view name);
// True for the names TemporaryName() makes (of either form of batch name).
bool IsTemporaryName(std::string_view name);

}  // namespace gndd_store
