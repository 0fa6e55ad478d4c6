// What the harness expects a store to hold, built from the calls it made and the rows it
// read back, and the checks of forced uploads against it: the batches a post wrote, their
// files in the outbox, and the rows marked posted.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "statistics_library/readback.h"
#include "statistics_library/store_folder.h"

namespace store_fuzz {

// In the order a batch carries them: device reports, then events, then data-file handovers.
enum class RowKind { kDeviceReport, kEvent, kDataFile };

struct PostableRow {
  RowKind kind;
  std::int64_t id;
  std::optional<std::int64_t> sessionId;
  nlohmann::json line;                  // its line in a batch file
  std::optional<std::int64_t> batchId;  // set once posted
};

struct StoreModel {
  TableCounts counts;
  std::vector<PostableRow> rows;
  std::map<std::int64_t, nlohmann::json> sessions;  // by id: the session of a batch's header
  std::map<std::int64_t, std::string> batchFiles;   // by batch id
};

// What a post's upload row must say, once the post was checked.
struct PostOutcome {
  std::string outcome;  // "posted" or "empty"
  std::optional<std::int64_t> firstBatch;
};

// A SendInit with session `sessionId` of store `store` that returned success, requested at
// `requestedAtMs`: the batches above `batchesBefore` hold exactly the session's rows that were
// unposted, each once and in order, split where the limits say; their files match; the rows
// are marked with their batches. Updates `model` to match.
PostOutcome CheckPost(Readback& db, const StoreFolder& folder, int store, StoreModel& model,
                      std::int64_t sessionId, std::int64_t batchesBefore,
                      std::int64_t requestedAtMs);

// Every row's batch (or none) is what the model says, and the outbox holds just the files of
// the model's batches.
void CheckPostedState(Readback& db, const StoreFolder& folder, int store, const StoreModel& model);

}  // namespace store_fuzz
