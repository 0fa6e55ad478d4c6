// What a store holds, for a person (tables) or a program (JSON): sessions, device reports
// per phone, events by event ID and phone, uploads and data-file handovers, and the calls
// that arrived without a session.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gndd_store/store_reader.h"

namespace numora_sim {

struct StoreReport {
  std::filesystem::path database;
  std::filesystem::path outbox;
  std::vector<gndd_store::SessionRow> sessions;
  std::vector<gndd_store::DeviceReportTotal> devices;
  std::vector<gndd_store::EventTotal> events;
  std::vector<gndd_store::UploadRow> uploads;
  std::vector<gndd_store::BatchRow> batches;
  std::vector<gndd_store::DataFileRow> dataFiles;
  gndd_store::RowCounts counts;
  std::string integrity;
};

// What the run itself saw besides the store.
struct RunNotes {
  std::vector<std::string> libraryDiagnostics;
  std::vector<std::string> hostLog;
  std::vector<std::string> debugOutput;
};

// The store at `path`: a database file, a data directory, or a run folder. Nullopt with
// `error` saying where stores are when there is none there.
std::optional<std::filesystem::path> FindStore(const std::filesystem::path& path,
                                               std::string& error);

// Reads the store that FindStore finds at `path`, writing nothing (it works on a store the
// user can only read); nullopt with `error` when there is no readable store.
std::optional<StoreReport> ReadReport(const std::filesystem::path& path, std::string& error);

void PrintReport(const StoreReport& report, const RunNotes* notes, std::ostream& out);
nlohmann::json ReportToJson(const StoreReport& report, const RunNotes* notes);

// How to look at the store yourself.
void PrintHowToOpen(const StoreReport& report, std::ostream& out);

}  // namespace numora_sim
