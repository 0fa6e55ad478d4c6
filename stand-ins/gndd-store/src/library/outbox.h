// The outbox folder beside the store: one file per upload batch. Files appear whole or not
// at all (written to a temporary, flushed, renamed, and the folder flushed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gndd_store {

std::string BatchFileName(std::int64_t batchId);

// Creates dir/name with `content`; on failure nothing of it is left and `error` says why.
bool WriteFileDurably(const std::filesystem::path& dir, const std::string& name,
                      std::string_view content, std::string& error);
bool RemoveFile(const std::filesystem::path& dir, const std::string& name);

struct OutboxListing {
  std::vector<std::string> batchFiles;   // names that look like BatchFileName()
  std::vector<std::string> temporaries;  // left by a write that did not finish
};
OutboxListing ListOutbox(const std::filesystem::path& dir);

}  // namespace gndd_store
