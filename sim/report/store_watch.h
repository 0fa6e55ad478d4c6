// What the store gained while a step ran: rows by table, the events grouped as they were
// recorded, and the rows of the small tables themselves. Read from the store, never inferred
// from what the step asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gndd_store/store_reader.h"

namespace numora_sim {

struct StoreMark {
  gndd_store::RowCounts counts;
  std::int64_t lastEventId = 0;
  std::optional<std::string> storeId;  // which store it was (gndd_store::StoreReader::StoreId)
};

struct StoreChange {
  gndd_store::RowCounts gained;  // per table, and the rows without a session
  std::vector<gndd_store::EventCodeTotal> events;
  std::vector<gndd_store::SessionRow> sessions;
  std::vector<gndd_store::UploadRow> uploads;
  std::vector<gndd_store::BatchRow> batches;
  std::vector<gndd_store::DataFileRow> dataFiles;
  std::string readError;  // set when the store could not be read; the change is then empty
  // The store at the path is another one than at the mark (the library set a damaged one
  // aside and made a new one): every row of the new one counts as gained.
  bool storeReplaced = false;
};

// Watches the store of one data directory from the host's thread, writing nothing: no file
// is made beside the store and no byte of one changed (gndd_store/store_reader.h). Until the
// library creates the store there is nothing to read, and every mark is empty.
class StoreWatch {
 public:
  explicit StoreWatch(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

  StoreMark Mark();
  // What was added since `before`, which becomes the mark after it.
  StoreChange Since(StoreMark& before);
  // The handle of the latest session this process opened, as of the last change; 0 for none.
  std::uint32_t SessionHandle() const { return sessionHandle_; }

 private:
  // A reader of the store as it is now, for one look, or null. None stays open between
  // looks: the library opening the store in this process meanwhile must not meet it.
  std::unique_ptr<gndd_store::StoreReader> Look() const;

  std::filesystem::path dataDir_;
  std::uint32_t sessionHandle_ = 0;
};

}  // namespace numora_sim
