// What a store holds, for a person (tables) or a program (JSON): sessions, device reports
// per phone, events by event ID, code and phone, uploads and data-file handovers, and the
// calls that arrived without a session. After a run, its steps tell where rows came from: a
// device report from the host's own record, an event from a login.
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>  // the functions below return or fill a json
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gndd_store/store_reader.h"
#include "report/step_outcome.h"
#include "report/store_watch.h"

namespace numora_sim {

struct StoreReport {
  std::filesystem::path database;
  std::filesystem::path outbox;
  std::vector<gndd_store::SessionRow> sessions;
  std::vector<gndd_store::DeviceReportTotal> devices;
  std::vector<gndd_store::DeviceReportRow> deviceRows;  // only when asked for
  std::vector<gndd_store::EventCodeTotal> events;
  std::vector<gndd_store::UploadRow> uploads;
  std::vector<gndd_store::BatchRow> batches;
  std::vector<gndd_store::DataFileRow> dataFiles;
  gndd_store::RowCounts counts;
  gndd_store::BudgetDropCounts dropped;  // what the store's disk budget dropped
  std::string integrity;
  bool stale = false;  // a writer changed the file while it was read alone (StoreReader::Stale)
};

// What the run itself saw besides the store.
struct RunNotes {
  std::vector<std::string> libraryDiagnostics;
  std::size_t moreDiagnostics = 0;  // lines not kept
  std::vector<std::string> hostLog;
  std::vector<std::string> debugOutput;
};

// The steps a run played, and the store before the first.
struct PlayedSteps {
  const std::vector<StepOutcome>& steps;
  StoreMark storeAtStart;
  // Lines logged before the first step and after the last, which no step shows.
  std::vector<std::string> diagnosticsOutsideSteps, hostLogOutsideSteps;
};

// The store at `path`: a database file, a data directory, or a run folder. Nullopt with
// `error` saying where stores are when there is none there.
std::optional<std::filesystem::path> FindStore(const std::filesystem::path& path,
                                               std::string& error);

// Reads the store that FindStore finds at `path`, writing nothing (it works on a store the
// user can only read); nullopt with `error` when there is no readable store. The device
// report rows, which a run's report needs for labelling, are read only `withDeviceRows`.
std::optional<StoreReport> ReadReport(const std::filesystem::path& path, std::string& error,
                                      bool withDeviceRows = false);

// `notes` and `played` may be null (a report of a store alone).
void PrintReport(const StoreReport& report, const RunNotes* notes, const PlayedSteps* played,
                 std::ostream& out);
nlohmann::json ReportToJson(const StoreReport& report, const RunNotes* notes,
                            const PlayedSteps* played);

// How to look at the store yourself. Under Wine (scripts/run-windows) the commands name the
// Linux path of the store, with the Windows one beside it.
void PrintHowToOpen(const StoreReport& report, std::ostream& out);

// Where a Windows path on Wine's drive Z: is on Linux, when NUMORA_SIM_WINE_DRIVE_Z names the
// Linux folder that drive shows (scripts/run-windows sets it to "/"); nullopt for any other
// path, or without the variable.
std::optional<std::string> LinuxPathOf(const std::string& windowsPath);

}  // namespace numora_sim
