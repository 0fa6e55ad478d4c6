#include "report.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "gndd_store/layout.h"
#include "gndd_store/text_json.h"
#include "run_folder.h"
#include "text_table.h"

namespace numora_sim {
namespace {

namespace fs = std::filesystem;
using gndd_store::TextForDisplay;
using nlohmann::json;

std::string Time(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
  return std::string(text) + millis + "Z";
}

// A text as a table cell: empty texts would vanish, so they are named.
std::string Cell(const gndd_store::Text& text) {
  if (text && text->empty()) return "(empty)";
  return TextForDisplay(text);
}

std::string Session(const std::optional<std::int64_t>& id) {
  return id ? std::to_string(*id) : "none";
}

std::string Phone(bool hasRecord, const gndd_store::Text& imei) {
  if (!hasRecord) return "(no phone)";
  if (imei && imei->empty()) return "(empty identity)";
  return Cell(imei);
}

json OptionalJson(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

void PrintLines(const std::string& title, const std::vector<std::string>& lines,
                std::ostream& out) {
  out << "\n" << title << " (" << lines.size() << (lines.size() == 1 ? " line" : " lines") << ")\n";
  for (const std::string& line : lines) out << "  " << TextForDisplay(line) << "\n";
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Stores in the folders below `dir` (a runs folder holds run folders, each with data/).
std::vector<fs::path> StoresBelow(const fs::path& dir) {
  constexpr std::size_t kMaxNamed = 5;
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    for (const fs::path& candidate : {it->path(), it->path() / kRunDataDir}) {
      if (found.size() < kMaxNamed &&
          fs::is_regular_file(gndd_store::DatabasePath(candidate), ec)) {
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
    error =
        path.string() + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    return std::nullopt;
  }
  if (fs::exists(gndd_store::DatabasePath(path), ec)) return path;
  if (fs::exists(gndd_store::DatabasePath(path / kRunDataDir), ec)) return path / kRunDataDir;
  error = "no store in " + path.string();
  const auto below = StoresBelow(path);
  if (below.empty()) {
    error += " (a store is the file " + std::string(gndd_store::kDatabaseFileName) +
             "; a run keeps it in the run folder's " + kRunDataDir + "/)";
  } else {
    error += "; stores below it:";
    for (const fs::path& dir : below) error += " " + dir.string();
  }
  return std::nullopt;
}

std::optional<StoreReport> ReadReport(const std::filesystem::path& path, std::string& error) {
  const auto found = FindStore(path, error);
  if (!found) return std::nullopt;
  auto reader = gndd_store::StoreReader::Open(*found, error, gndd_store::ReadMode::kWriteNothing);
  if (!reader) return std::nullopt;
  StoreReport report;
  report.database = std::filesystem::absolute(reader->databasePath());
  report.outbox = report.database.parent_path() / gndd_store::kOutboxDirName;
  report.sessions = reader->Sessions();
  report.devices = reader->DeviceReportTotals();
  report.events = reader->EventTotals();
  report.uploads = reader->Uploads();
  report.batches = reader->Batches();
  report.dataFiles = reader->DataFiles();
  report.counts = reader->Counts();
  report.integrity = reader->IntegrityCheck();
  if (!reader->lastError().empty()) {
    error = reader->lastError();
    return std::nullopt;
  }
  return report;
}

void PrintReport(const StoreReport& r, const RunNotes* notes, std::ostream& out) {
  out << "\nStore " << r.database.string() << "\n";
  out << "  " << r.counts.sessions << " sessions, " << r.counts.deviceReports << " device reports, "
      << r.counts.events << " events, " << r.counts.dataFiles << " data-file handovers, "
      << r.counts.uploads << " forced uploads, " << r.counts.batches << " upload batches; "
      << r.counts.unposted << " rows not yet posted; integrity " << r.integrity << "\n";

  out << "\nSessions\n";
  TextTable sessions({"session", "handle", "opened (UTC)", "version", "channel", "language",
                      "param", "extra", "key fingerprint"});
  for (const auto& s : r.sessions) {
    sessions.Add({std::to_string(s.id), std::to_string(s.handle), Time(s.openedAtMs),
                  Cell(s.version), Cell(s.channelId), Cell(s.language), std::to_string(s.initParam),
                  Cell(s.extra), s.appKeyFingerprint});
  }
  sessions.Print(out);

  out << "\nDevice reports per phone\n";
  TextTable devices({"phone (identity)", "platform code", "model", "reports"});
  for (const auto& d : r.devices) {
    devices.Add({Phone(d.hasRecord, d.imei), d.hasRecord ? std::to_string(d.platformCode) : "-",
                 d.hasRecord ? Cell(d.model) : "-", std::to_string(d.count)});
  }
  devices.Print(out);

  out << "\nEvents by event ID and phone\n";
  TextTable events({"session", "event ID", "phone (identity)", "events"});
  for (const auto& e : r.events) {
    events.Add({Session(e.sessionId), Cell(e.eventId), Phone(e.hasRecord, e.imei),
                std::to_string(e.count)});
  }
  events.Print(out);

  out << "\nForced uploads\n";
  TextTable uploads(
      {"session", "handle", "requested (UTC)", "value", "outcome", "batch file", "rows"});
  for (const auto& u : r.uploads) {
    std::string file = "-", rows = "-";
    for (const auto& b : r.batches) {
      if (u.batchId && b.id == *u.batchId) file = b.fileName, rows = std::to_string(b.rowCount);
    }
    uploads.Add({Session(u.sessionId), std::to_string(u.handle), Time(u.requestedAtMs),
                 std::to_string(u.value), u.outcome, file, rows});
  }
  uploads.Print(out);

  out << "\nData-file handovers\n";
  TextTable files({"session", "path", "status", "bytes", "sha256"});
  for (const auto& f : r.dataFiles) {
    files.Add({Session(f.sessionId), gndd_store::WideTextForDisplay(f.path), f.status,
               f.size ? std::to_string(*f.size) : "-", f.sha256.value_or("-")});
  }
  files.Print(out);

  out << "\nCalls without a session (handle 0 or a handle no Init returned): "
      << r.counts.withoutSession << "\n";

  if (notes != nullptr) {
    PrintLines("Library diagnostics", notes->libraryDiagnostics, out);
    PrintLines("Host debug log", notes->hostLog, out);
    PrintLines("Debugger output", notes->debugOutput, out);
  }
}

json ReportToJson(const StoreReport& r, const RunNotes* notes) {
  using gndd_store::TextToJson;
  json out;
  out["database"] = r.database.string();
  out["outbox"] = r.outbox.string();
  out["integrity"] = r.integrity;
  out["counts"] = {{"sessions", r.counts.sessions},
                   {"device_reports", r.counts.deviceReports},
                   {"events", r.counts.events},
                   {"data_files", r.counts.dataFiles},
                   {"uploads", r.counts.uploads},
                   {"batches", r.counts.batches},
                   {"without_session", r.counts.withoutSession},
                   {"unposted", r.counts.unposted}};
  out["sessions"] = json::array();
  for (const auto& s : r.sessions) {
    out["sessions"].push_back({{"id", s.id},
                               {"handle", s.handle},
                               {"process_id", s.processId},
                               {"opened_at_ms", s.openedAtMs},
                               {"data_dir", gndd_store::WideTextToJson(s.dataDir)},
                               {"init_param", s.initParam},
                               {"app_key_fingerprint", s.appKeyFingerprint},
                               {"version", TextToJson(s.version)},
                               {"tick_count", s.tickCount},
                               {"reserved", s.reserved},
                               {"channel_id", TextToJson(s.channelId)},
                               {"language", TextToJson(s.language)},
                               {"level", s.level},
                               {"extra", TextToJson(s.extra)}});
  }
  out["device_reports"] = json::array();
  for (const auto& d : r.devices) {
    out["device_reports"].push_back({{"has_record", d.hasRecord},
                                     {"imei", TextToJson(d.imei)},
                                     {"platform_code", d.platformCode},
                                     {"model", TextToJson(d.model)},
                                     {"count", d.count}});
  }
  out["events"] = json::array();
  for (const auto& e : r.events) {
    out["events"].push_back({{"session", OptionalJson(e.sessionId)},
                             {"event_id", TextToJson(e.eventId)},
                             {"has_record", e.hasRecord},
                             {"imei", TextToJson(e.imei)},
                             {"count", e.count}});
  }
  out["uploads"] = json::array();
  for (const auto& u : r.uploads) {
    out["uploads"].push_back({{"session", OptionalJson(u.sessionId)},
                              {"handle", u.handle},
                              {"value", u.value},
                              {"requested_at_ms", u.requestedAtMs},
                              {"outcome", u.outcome},
                              {"batch", OptionalJson(u.batchId)}});
  }
  out["batches"] = json::array();
  for (const auto& b : r.batches) {
    out["batches"].push_back({{"id", b.id},
                              {"session", b.sessionId},
                              {"file", b.fileName},
                              {"rows", b.rowCount},
                              {"created_at_ms", b.createdAtMs}});
  }
  out["data_files"] = json::array();
  for (const auto& f : r.dataFiles) {
    out["data_files"].push_back({{"session", OptionalJson(f.sessionId)},
                                 {"handle", f.handle},
                                 {"path", gndd_store::WideTextToJson(f.path)},
                                 {"status", f.status},
                                 {"size", OptionalJson(f.size)},
                                 {"sha256", f.sha256 ? json(*f.sha256) : json(nullptr)}});
  }
  if (notes != nullptr) {
    const auto texts = [](const std::vector<std::string>& lines) {
      json array = json::array();
      for (const std::string& line : lines) array.push_back(TextToJson(line));
      return array;
    };
    out["library_diagnostics"] = texts(notes->libraryDiagnostics);
    out["host_log"] = texts(notes->hostLog);
    out["debugger_output"] = texts(notes->debugOutput);
  }
  return out;
}

void PrintHowToOpen(const StoreReport& report, std::ostream& out) {
  const std::string db = Quote(report.database.string());
  out << "\nThe database is " << report.database.string() << "\n"
      << "  open it:       sqlite3 " << db << "      (Debian package sqlite3)\n"
      << "  e.g.           sqlite3 -box " << db << " 'SELECT * FROM events'\n"
      << "  upload batches " << report.outbox.string() << "\n"
      << "  report again:  scripts/run report " << Quote(report.database.parent_path().string())
      << "\n";
}

}  // namespace numora_sim
