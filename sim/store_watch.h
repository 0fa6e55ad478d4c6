// What the store gained while a step ran: rows by table, the events grouped as they were
// recorded, and the rows of the small tables themselves. Read from the store, never inferred
// from what the step asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "gndd_store/store_reader.h"

namespace numora_sim {

struct StoreMark {
  gndd_store::RowCounts counts;
  std::int64_t lastEventId = 0;
};

struct StoreChange {
  gndd_store::RowCounts gained;  // per table, and the rows without a session
  std::vector<gndd_store::EventCodeTotal> events;
  std::vector<gndd_store::SessionRow> sessions;
  std::vector<gndd_store::UploadRow> uploads;
  std::vector<gndd_store::BatchRow> batches;
  std::vector<gndd_store::DataFileRow> dataFiles;
  std::string readError;  // set when the store could not be read; the change is then empty
};

// Watches the store of one data directory from the host's thread. Until the library creates
// the store there is nothing to read, and every mark is empty.
class StoreWatch {
 public:
  explicit StoreWatch(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

  StoreMark Mark();
  // What was added since `before`, which becomes the mark after it.
  StoreChange Since(StoreMark& before);
  // The handle of the latest session this process opened, as of the last change; 0 for none.
  std::uint32_t SessionHandle() const { return sessionHandle_; }
  gndd_store::StoreReader* reader();

 private:
  std::filesystem::path dataDir_;
  std::unique_ptr<gndd_store::StoreReader> reader_;
  std::uint32_t sessionHandle_ = 0;
};

}  // namespace numora_sim
