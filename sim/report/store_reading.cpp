#include <algorithm>
#include <system_error>

#include "gndd_store/layout.h"
#include "platform/run_folder.h"
#include "report/report.h"
#include "report/shown_text.h"
#include "report/step_outcome.h"

namespace numora_sim {
namespace {

namespace fs = std::filesystem;

// The most stores a "no store here" message names one by one.
constexpr std::size_t kMaxStoresNamed = 50;

// Stores in the folders below `dir` (a runs folder holds run folders, each with data/), in
// name order.
std::vector<fs::path> StoresBelow(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    for (const fs::path& candidate : {it->path(), it->path() / kRunDataDir}) {
      if (fs::is_regular_file(gndd_store::DatabasePath(candidate), ec)) {
        found.push_back(candidate);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::optional<fs::path> FindStore(const fs::path& path, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    if (fs::exists(path, ec)) return path;  // a database file, or something that says it is not
    error = ShownPath(path) + ": " +
            std::make_error_code(std::errc::no_such_file_or_directory).message();
    return std::nullopt;
  }
  if (fs::exists(gndd_store::DatabasePath(path), ec)) return path;
  if (fs::exists(gndd_store::DatabasePath(path / kRunDataDir), ec)) return path / kRunDataDir;
  error = "no store in " + ShownPath(path);
  const auto below = StoresBelow(path);
  if (below.empty()) {
    error += " (a store is the file " + std::string(gndd_store::kDatabaseFileName) +
             "; a run keeps it in the run folder's " + kRunDataDir + "/)";
  } else {
    // Every one, a line each, up to a screenful; then how many more there are.
    error +=
        "; " + Count(static_cast<std::int64_t>(below.size()), "store", "stores") + " below it:";
    const std::size_t named = below.size() <= kMaxStoresNamed ? below.size() : kMaxStoresNamed - 1;
    // Appended piece by piece: g++ 12 at -O3 takes " " + text for an overlapping copy
    // (-Wrestrict), which fails the release build.
    for (std::size_t i = 0; i < named; ++i) error.append("\n  ").append(ShownPath(below[i]));
    if (named < below.size()) {
      error.append("\n  ... and ").append(std::to_string(below.size() - named)).append(" more");
    }
  }
  return std::nullopt;
}

namespace {

std::optional<StoreReport> ReadOnce(const std::filesystem::path& found, std::string& error,
                                    bool withDeviceRows) {
  auto reader = gndd_store::StoreReader::Open(found, error);
  if (!reader) return std::nullopt;
  StoreReport report;
  report.database = std::filesystem::absolute(reader->databasePath());
  report.outbox = report.database.parent_path() / gndd_store::kOutboxDirName;
  report.sessions = reader->Sessions();
  report.devices = reader->DeviceReportTotals();
  if (withDeviceRows) report.deviceRows = reader->DeviceReports();
  report.events = reader->EventCodeTotals();
  report.uploads = reader->Uploads();
  report.batches = reader->Batches();
  report.dataFiles = reader->DataFiles();
  report.counts = reader->Counts();
  report.dropped = reader->BudgetDrops();
  report.integrity = reader->IntegrityCheck();
  report.stale = reader->Stale();
  if (!reader->lastError().empty()) {
    error = reader->lastError();
    return std::nullopt;
  }
  return report;
}

}  // namespace

std::optional<StoreReport> ReadReport(const std::filesystem::path& path, std::string& error,
                                      bool withDeviceRows) {
  const auto found = FindStore(path, error);
  if (!found) return std::nullopt;
  // A store read from its file alone while a writer opened it meanwhile is read again.
  for (int attempt = 1;; ++attempt) {
    auto report = ReadOnce(*found, error, withDeviceRows);
    if (!report || !report->stale || attempt == 3) return report;
  }
}

}  // namespace numora_sim
