// Upload batch files, as the store writes them into the outbox and as anyone reads them back.
// A batch file is NDJSON (UTF-8, one JSON value a line, each line ending with "\n"). Its first
// line says which batch it is and in which format; a file without "format" is of format 1.
//
// Format 2 (written since 1.1.0): line 1
//   {"batch_id", "columns", "created_at_ms", "format": 2, "kind": "batch", "row_count",
//    "session": {...}}
// then one array a row, the row's kind first and its values in the order that "columns"
// names for that kind: ["device_report", ...], ["event", ...], ["data_file", ...], in that
// order of kinds and by row id within a kind. A row's "record" is null, or the number of a
// line ["device_record", ref, slots...] that comes before it in the same file; a record the
// batch holds already is not written again (one that many other records came between may
// be). "row_count" counts the rows, not the device_record lines.
//
// Format 1 (before 1.1.0): line 1 {"batch_id", "created_at_ms", "kind": "batch",
// "row_count", "session"}, then one object a row with its "kind" and every column by name,
// its device record whole under "record".
//
// Texts are as gndd_store/text_json.h says; keys are in byte order and there are no spaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace gndd_store {

// The format the store writes.
inline constexpr int kBatchFormat = 2;

struct BatchFile {
  int format = 1;
  nlohmann::json header;  // line 1 as it stands
  // Each row in format 1's form, whatever the file's: {"kind": ..., every column by name,
  // "record": the record's slots by name, or null}.
  std::vector<nlohmann::json> rows;
  // Where each row's lines begin, in bytes after line 1 (its record's line, when the row
  // brought one): how full the batch was when it took the row.
  std::vector<std::uint64_t> rowStarts;
};

// Reads a batch file of format 1 or 2; false with `reason` when it is not one (a line that
// is not JSON, a row of no known kind, a record that no earlier line holds, a row count that
// is not the header's). Never throws.
bool ParseBatchFile(std::string_view content, BatchFile& batch, std::string& reason);
bool ReadBatchFile(const std::filesystem::path& file, BatchFile& batch, std::string& reason);

}  // namespace gndd_store
