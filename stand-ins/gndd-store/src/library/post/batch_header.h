// Reading back which batch a file in the outbox was meant to be, from its first line, before
// anything of the file is trusted. Only the four numbers and the format are taken, with a SAX
// parser: no JSON values are built, however large or deep the line. Whether the rest of the
// file is the batch is for the caller to see (the outbox's recovery builds the batch again
// and compares the bytes); reading a whole batch is gndd_store/batch_file.h's.
#pragma once

#include <cstdint>
#include <string_view>

namespace gndd_store {

struct BatchHeader {
  std::int64_t batchId = -1, createdAtMs = -1, rowCount = -1, sessionId = -1;
  std::int64_t format = 1;  // a file without "format" is of format 1
};

// True when `firstLine` is JSON and names a batch, a session, a row count and a time, in a
// format this library writes.
bool ReadBatchHeader(std::string_view firstLine, BatchHeader& header);

}  // namespace gndd_store
