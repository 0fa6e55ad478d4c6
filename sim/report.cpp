/*
 * Finds a store from the path the user gave, reads it into one StoreReport and renders that as
 * tables or as JSON. Both renderings take their device and event rows from DeviceLines and
 * EventLines, so they group and split them alike. What is known of the run itself is optional:
 * without `played` the rows have no origin, and without `notes` there is no debugger output. The
 * closing hints turn Wine paths into Linux ones before quoting them for a shell.
 */
#include "report.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "gndd_store/layout.h"
#include "gndd_store/text_json.h"
#include "run_folder.h"
#include "shown_text.h"
#include "text_table.h"

namespace numora_sim {
namespace {

namespace fs = std::filesystem;
using gndd_store::TextForDisplay;
using nlohmann::json;

// Formats milliseconds since 1970 as UTC: 1500 gives "1970-01-01 00:00:01.500Z". Expects zero or
// more, since division and remainder both round toward zero and a negative remainder would not fit
// the three digits.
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

// Keeps three cases apart: a report without a record, a record with an empty identity, and a
// record whose identity is absent, which Cell shows as it does other absent texts.
std::string PhoneCell(bool hasRecord, const gndd_store::Text& imei) {
  if (!hasRecord) return "(no phone)";
  if (imei && imei->empty()) return "(empty identity)";
  return Cell(imei);
}

// An absent number becomes null instead of dropping the key, so that rows of one list have the
// same keys.
json OptionalJson(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

// `more` counts lines that were logged but not kept. With 3 lines and `more` 2 the title counts 5,
// three are printed and the last line says that 2 are missing. The title is also printed when
// nothing was kept but `more` is above zero.
void PrintLines(const std::string& title, const std::vector<std::string>& lines, std::size_t more,
                std::ostream& out) {
  if (lines.empty() && more == 0) {
    out << "\n" << title << ": none\n";
    return;
  }
  out << "\n"
      << title << " (" << Count(static_cast<std::int64_t>(lines.size() + more), "line", "lines")
      << ")\n";
  for (const std::string& line : lines) out << "  " << Shown(line) << "\n";
  if (more > 0) out << "  ... and " << more << " more, not kept\n";
}

// Quotes for a POSIX shell, where nothing but the quote itself is special between single quotes. A
// quote closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where a device report came from, as far as the run's steps tell.
enum class DeviceSource { kUnknown, kEarlierRun, kModule, kHostRecord };

// Wording for the table. The switch has no default, so that a compiler which checks switches over
// enums can point out a source added later.
const char* SourceText(DeviceSource source) {
  switch (source) {
    case DeviceSource::kEarlierRun:
      return "an earlier run";
    case DeviceSource::kModule:
      return "the module";
    case DeviceSource::kHostRecord:
      return "host's record (pass-through)";
    case DeviceSource::kUnknown:
      break;
  }
  return "-";
}

// Names for the JSON output; programs that read it may compare them, so they are kept apart from
// the table's wording.
const char* SourceName(DeviceSource source) {
  switch (source) {
    case DeviceSource::kEarlierRun:
      return "earlier_run";
    case DeviceSource::kModule:
      return "module";
    case DeviceSource::kHostRecord:
      return "host_record";
    case DeviceSource::kUnknown:
      break;
  }
  return "unknown";
}

// One row of the device table. DeviceLines fills it by position, so a field added or moved here
// must be matched in the initialisers there.
struct DeviceLine {
  DeviceSource source = DeviceSource::kUnknown;
  bool hasRecord = false;
  gndd_store::Text imei, model;
  std::int32_t platformCode = 0;
  std::int64_t count = 0;
};

// Device reports by phone; after a run also by where they came from. Rows are numbered in
// id order: the store's rows before the run, then each step's in turn.
std::vector<DeviceLine> DeviceLines(const StoreReport& r, const PlayedSteps* played) {
  std::vector<DeviceLine> lines;
  // Without a run the store's own totals are enough, and deviceRows need not have been read.
  if (played == nullptr) {
    for (const auto& d : r.devices) {
      lines.push_back(
          {DeviceSource::kUnknown, d.hasRecord, d.imei, d.model, d.platformCode, d.count});
    }
    return lines;
  }
  // sources[i] is the origin of the i-th device row. With 2 rows at the start, then a step that
  // gains 1 from the module and one that gains 1 from a host record, it holds earlier run, earlier
  // run, module, host record. The max keeps a negative count from turning into a huge size.
  std::vector<DeviceSource> sources(static_cast<std::size_t>(std::max<std::int64_t>(
                                        played->storeAtStart.counts.deviceReports, 0)),
                                    DeviceSource::kEarlierRun);
  for (const StepOutcome& step : played->steps) {
    if (step.storeReplaced) sources.clear();  // the rows before are in the store set aside
    for (std::int64_t i = 0; i < step.gained.deviceReports; ++i) {
      sources.push_back(step.fromHostRecord ? DeviceSource::kHostRecord : DeviceSource::kModule);
    }
  }
  for (std::size_t i = 0; i < r.deviceRows.size(); ++i) {
    const auto& row = r.deviceRows[i];
    // A row beyond those the steps account for is kept as unknown, not dropped. The record's
    // detail2 is what the table calls the model.
    DeviceLine line{i < sources.size() ? sources[i] : DeviceSource::kUnknown,
                    row.record.has_value(),
                    row.record ? row.record->imei : std::nullopt,
                    row.record ? row.record->detail2 : std::nullopt,
                    row.record ? row.record->platformCode : 0,
                    1};
    // Rows that agree in all but the count are merged into one line, and lines stay in the order
    // in which they first appeared.
    const auto same = std::find_if(lines.begin(), lines.end(), [&](const DeviceLine& l) {
      return l.source == line.source && l.hasRecord == line.hasRecord && l.imei == line.imei &&
             l.model == line.model && l.platformCode == line.platformCode;
    });
    if (same != lines.end()) {
      ++same->count;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

struct EventLine {
  gndd_store::EventCodeTotal group;
  std::optional<bool> fromLogin;  // known only after a run
};

// Compares what identifies a group and leaves the count out, since a step's group holds only that
// step's share of the store's total.
bool SameGroup(const gndd_store::EventCodeTotal& a, const gndd_store::EventCodeTotal& b) {
  return a.sessionId == b.sessionId && a.eventId == b.eventId && a.eventCode == b.eventCode &&
         a.hasRecord == b.hasRecord && a.imei == b.imei;
}

// Events by session, event ID, code and phone; after a run, the events that login steps
// recorded are a line of their own.
std::vector<EventLine> EventLines(const StoreReport& r, const PlayedSteps* played) {
  std::vector<EventLine> lines;
  for (const auto& group : r.events) {
    if (played == nullptr) {
      lines.push_back({group, std::nullopt});
      continue;
    }
    // Adds up what login steps gained in this group, then splits it: a group of 5 with 2 from
    // logins gives a login line of 2 and another of 3. A part with no events gets no line.
    std::int64_t fromLogin = 0;
    for (const StepOutcome& step : played->steps) {
      if (!step.fromLogin) continue;
      for (const auto& gained : step.events) {
        if (SameGroup(gained, group)) fromLogin += gained.count;
      }
    }
    // The steps may have counted events this store does not hold, as when it was replaced during
    // the run. With 4 counted against a group of 3, the login line gets 3 and the rest cannot go
    // negative.
    fromLogin = std::min(fromLogin, group.count);
    if (fromLogin > 0) {
      auto login = group;
      login.count = fromLogin;
      lines.push_back({login, true});
    }
    if (group.count > fromLogin) {
      auto rest = group;
      rest.count = group.count - fromLogin;
      lines.push_back({rest, false});
    }
  }
  return lines;
}

// For a login event the event ID column carries the state, so it is labelled as such. When the
// origin is unknown the bare ID is shown.
std::string EventIdCell(const EventLine& line) {
  if (line.fromLogin.value_or(false)) return "login (state " + Cell(line.group.eventId) + ")";
  return Cell(line.group.eventId);
}

// A table, or "none" after its title when it has no rows.
void PrintTable(const std::string& title, const TextTable& table, std::ostream& out) {
  if (table.empty()) {
    out << "\n" << title << ": none\n";
    return;
  }
  out << "\n" << title << "\n";
  table.Print(out);
}

// The most stores a "no store here" message names one by one.
constexpr std::size_t kMaxStoresNamed = 50;

// Stores in the folders below `dir` (a runs folder holds run folders, each with data/), in
// name order.
std::vector<fs::path> StoresBelow(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  // The file checks in the body may leave an error in `ec`; increment(ec) sets it anew before the
  // condition is tested, so only a failure to list the folder ends the loop early.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // An entry may be a data folder itself or a run folder with one inside; both are tried, and
    // nothing deeper is searched.
    for (const fs::path& candidate : {it->path(), it->path() / kRunDataDir}) {
      if (fs::is_regular_file(gndd_store::DatabasePath(candidate), ec)) {
        found.push_back(candidate);
      }
    }
  }
  // A directory is listed in no defined order.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Tries the path in a fixed order: an existing path that is no folder is returned as it stands,
// then a folder that holds the database, then its data folder, so a run folder and its data/ lead
// to the same store. Stores further below are only named in the error; the user has to choose one.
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
    // The line that counts the rest takes one of the 50 places: 50 stores are all named, while 51
    // give 49 names and "... and 2 more". It therefore never stands for a single store.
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
  // Made absolute because the path ends up in commands that may be pasted in another working
  // directory.
  report.database = std::filesystem::absolute(reader->databasePath());
  report.outbox = report.database.parent_path() / gndd_store::kOutboxDirName;
  report.sessions = reader->Sessions();
  report.devices = reader->DeviceReportTotals();
  // Row by row this can be far longer than the totals, so it is read on request only.
  if (withDeviceRows) report.deviceRows = reader->DeviceReports();
  report.events = reader->EventCodeTotals();
  report.uploads = reader->Uploads();
  report.batches = reader->Batches();
  report.dataFiles = reader->DataFiles();
  report.counts = reader->Counts();
  report.dropped = reader->BudgetDrops();
  report.integrity = reader->IntegrityCheck();
  // Asked after the reads, so that a writer who opened the store during them is noticed.
  report.stale = reader->Stale();
  // One check covers the reads above: on an error the whole report is given up, so that no
  // half-filled one looks like a store with little in it.
  if (!reader->lastError().empty()) {
    error = reader->lastError();
    return std::nullopt;
  }
  return report;
}

}  // namespace

// Ask for device rows when the report will be shown with `played`: DeviceLines then builds its
// lines from deviceRows alone, and would give none without them.
std::optional<StoreReport> ReadReport(const std::filesystem::path& path, std::string& error,
                                      bool withDeviceRows) {
  const auto found = FindStore(path, error);
  if (!found) return std::nullopt;
  // A store read from its file alone while a writer opened it meanwhile is read again.
  for (int attempt = 1;; ++attempt) {
    auto report = ReadOnce(*found, error, withDeviceRows);
    // A failure is returned at once and only a stale read is repeated. The third report is
    // returned even if stale, with its `stale` flag still set for the caller, so a busy writer
    // cannot keep this looping.
    if (!report || !report->stale || attempt == 3) return report;
  }
}

void PrintReport(const StoreReport& r, const RunNotes* notes, const PlayedSteps* played,
                 std::ostream& out) {
  const auto& c = r.counts;
  out << "\nStore " << ShownPath(r.database) << "\n";
  out << "  " << Count(c.sessions, "session", "sessions") << ", "
      << Count(c.deviceReports, "device report", "device reports") << ", "
      << Count(c.events, "event", "events") << ", "
      << Count(c.dataFiles, "data-file handover", "data-file handovers") << ", "
      << Count(c.uploads, "forced upload", "forced uploads") << ", "
      << Count(c.batches, "upload batch", "upload batches") << "; "
      << Count(c.unposted, "row", "rows") << " not yet posted; integrity " << r.integrity << "\n";
  const auto& d = r.dropped;
  // The line appears only once the budget has dropped something; most of its numbers would
  // otherwise be noise.
  if (d.episodes > 0) {
    out << "  the disk budget dropped "
        << Count(d.batchFiles, "posted batch file", "posted batch files") << ", "
        << Count(d.postedRows, "posted row", "posted rows") << " and "
        << Count(d.unpostedRows, "unposted row", "unposted rows") << " ("
        << Count(d.episodes, "time", "times") << ")\n";
  }

  TextTable sessions({"session", "handle", "opened (UTC)", "version", "channel", "language",
                      "param", "extra", "key fingerprint"});
  for (const auto& s : r.sessions) {
    sessions.Add({std::to_string(s.id), std::to_string(s.handle), Time(s.openedAtMs),
                  Cell(s.version), Cell(s.channelId), Cell(s.language), std::to_string(s.initParam),
                  Cell(s.extra), s.appKeyFingerprint});
  }
  PrintTable("Sessions", sessions, out);

  std::vector<std::string> deviceHeaders = {"phone (identity)", "platform code", "model"};
  // The extra column goes between model and reports; the rows below add their cell under the same
  // condition, or the cells would shift against the headers.
  if (played != nullptr) deviceHeaders.push_back("from");
  deviceHeaders.push_back("reports");
  TextTable devices(deviceHeaders);
  for (const DeviceLine& d : DeviceLines(r, played)) {
    std::vector<std::string> row = {PhoneCell(d.hasRecord, d.imei),
                                    d.hasRecord ? std::to_string(d.platformCode) : "-",
                                    d.hasRecord ? Cell(d.model) : "-"};
    if (played != nullptr) row.push_back(SourceText(d.source));
    row.push_back(std::to_string(d.count));
    devices.Add(std::move(row));
  }
  PrintTable("Device reports per phone", devices, out);

  TextTable events({"session", "event ID", "event code", "phone (identity)", "events"});
  for (const EventLine& e : EventLines(r, played)) {
    events.Add({Session(e.group.sessionId), EventIdCell(e), Cell(e.group.eventCode),
                PhoneCell(e.group.hasRecord, e.group.imei), std::to_string(e.group.count)});
  }
  PrintTable("Events by event ID, code and phone", events, out);

  TextTable uploads(
      {"session", "handle", "requested (UTC)", "value", "outcome", "batch file", "rows"});
  for (const auto& u : r.uploads) {
    // Both cells stay "-" when the upload has no batch or its batch is not among those read. The
    // batches are searched for each upload, by ID and not by position.
    std::string file = "-", rows = "-";
    for (const auto& b : r.batches) {
      if (u.batchId && b.id == *u.batchId) file = b.fileName, rows = std::to_string(b.rowCount);
    }
    uploads.Add({Session(u.sessionId), std::to_string(u.handle), Time(u.requestedAtMs),
                 std::to_string(u.value), u.outcome, file, rows});
  }
  PrintTable("Forced uploads", uploads, out);

  TextTable files({"session", "path", "status", "bytes", "sha256"});
  for (const auto& f : r.dataFiles) {
    // An absent size is shown as "-", while a file of zero bytes shows "0".
    files.Add({Session(f.sessionId), gndd_store::WideTextForDisplay(f.path), f.status,
               f.size ? std::to_string(*f.size) : "-", f.sha256.value_or("-")});
  }
  PrintTable("Data-file handovers", files, out);

  out << "\nCalls without a session (handle 0 or a handle no Init returned): "
      << (c.withoutSession == 0 ? std::string("none") : std::to_string(c.withoutSession)) << "\n";

  // After a run an empty list is passed over in silence: "none" would suggest that the steps had
  // logged nothing either. Without a run the full lists are printed, "none" included.
  if (played != nullptr) {
    // The steps showed the rest of these lines with the step that logged them.
    if (!played->diagnosticsOutsideSteps.empty()) {
      PrintLines("Library diagnostics outside the steps", played->diagnosticsOutsideSteps, 0, out);
    }
    if (!played->hostLogOutsideSteps.empty()) {
      PrintLines("Host debug log outside the steps", played->hostLogOutsideSteps, 0, out);
    }
  } else if (notes != nullptr) {
    PrintLines("Library diagnostics", notes->libraryDiagnostics, notes->moreDiagnostics, out);
    PrintLines("Host debug log", notes->hostLog, 0, out);
  }
  // Printed whole with or without a run, unlike the two lists above.
  if (notes != nullptr) PrintLines("Debugger output", notes->debugOutput, 0, out);
}

// Gives the same device and event lines as PrintReport, but keeps numbers as numbers, times in
// milliseconds and absent values as null, and adds fields the tables have no room for. Handles and
// IDs stay unformatted, so that lists can be joined: an upload's "batch" matches a batch's "id".
json ReportToJson(const StoreReport& r, const RunNotes* notes, const PlayedSteps* played) {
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
  out["budget_dropped"] = {{"posted_rows", r.dropped.postedRows},
                           {"unposted_rows", r.dropped.unpostedRows},
                           {"batch_files", r.dropped.batchFiles},
                           {"episodes", r.dropped.episodes}};
  // Set to an array first, here and for the lists below: a key that is only assigned on the first
  // push_back would be missing for an empty store, where a reader expects [].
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
  for (const DeviceLine& d : DeviceLines(r, played)) {
    out["device_reports"].push_back(
        {{"has_record", d.hasRecord},
         {"imei", TextToJson(d.imei)},
         {"platform_code", d.platformCode},
         {"model", TextToJson(d.model)},
         {"source", played != nullptr ? json(SourceName(d.source)) : json(nullptr)},
         {"count", d.count}});
  }
  out["events"] = json::array();
  // "login" has three values: true and false after a run, null when the origin is not known.
  for (const EventLine& e : EventLines(r, played)) {
    out["events"].push_back({{"session", OptionalJson(e.group.sessionId)},
                             {"event_id", TextToJson(e.group.eventId)},
                             {"event_code", TextToJson(e.group.eventCode)},
                             {"has_record", e.group.hasRecord},
                             {"imei", TextToJson(e.group.imei)},
                             {"login", e.fromLogin ? json(*e.fromLogin) : json(nullptr)},
                             {"count", e.group.count}});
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
  // Without notes these keys are left out altogether, so a reader can tell "not recorded" from an
  // empty list.
  if (notes != nullptr) {
    const auto texts = [](const std::vector<std::string>& lines) {
      json array = json::array();
      for (const std::string& line : lines) array.push_back(TextToJson(line));
      return array;
    };
    out["library_diagnostics"] = texts(notes->libraryDiagnostics);
    out["more_library_diagnostics"] = notes->moreDiagnostics;
    out["host_log"] = texts(notes->hostLog);
    out["debugger_output"] = texts(notes->debugOutput);
  }
  return out;
}

namespace {

// How the user started this program: the scripts that wrap it name themselves in
// NUMORA_SIM_COMMAND, so that the hint can be pasted as it stands.
std::string ReportCommand() {
  // A variable that is set but empty counts as unset, since the hint would otherwise begin with no
  // command.
  const char* command = std::getenv("NUMORA_SIM_COMMAND");
  return command != nullptr && *command != '\0' ? command : "numora-sim";
}

}  // namespace

// Prints paths in two forms: as this process sees them, for reading, and translated and quoted,
// for pasting into a shell. The report command gets the folder that holds the database, which
// FindStore accepts directly.
void PrintHowToOpen(const StoreReport& report, std::ostream& out) {
  const std::string database = ShownPath(report.database);
  const auto onLinux = LinuxPathOf(database);
  // Commands to paste name the path as the shell that runs them sees it.
  const auto shell = [](const std::string& shown) {
    // A path with no Linux form is quoted unchanged, as on Linux itself, where paths have no drive
    // letter.
    return Quote(LinuxPathOf(shown).value_or(shown));
  };
  const std::string db = shell(database);
  out << "\nThe database is " << database << "\n";
  if (onLinux) out << "  on Linux:      " << *onLinux << "\n";
  out << "  open it:       sqlite3 " << db << "      (Debian package sqlite3)\n"
      << "  e.g.           sqlite3 -box " << db << " 'SELECT * FROM events'\n"
      << "  upload batches "
      << LinuxPathOf(ShownPath(report.outbox)).value_or(ShownPath(report.outbox)) << "\n"
      << "  report again:  " << ReportCommand() << " report "
      << shell(ShownPath(report.database.parent_path())) << "\n";
}

// Translates a path on Wine's drive Z to the Linux path behind it. With the variable set to "/",
// Z:\home\a becomes /home/a; with "/srv/root/" it becomes /srv/root/home/a. Nullopt means there is
// nothing to translate, not a failure.
std::optional<std::string> LinuxPathOf(const std::string& path) {
  const char* root = std::getenv("NUMORA_SIM_WINE_DRIVE_Z");
  // The length is tested before the characters, so that a short path is not indexed past its end.
  // A separator must follow the colon: Z:a is relative to the drive's current folder and has no
  // fixed translation.
  if (root == nullptr || *root == '\0' || path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') ||
      path[1] != ':' || (path[2] != '\\' && path[2] != '/')) {
    return std::nullopt;
  }
  std::string onLinux = root;
  while (!onLinux.empty() && onLinux.back() == '/') onLinux.pop_back();
  for (std::size_t i = 2; i < path.size(); ++i) onLinux += path[i] == '\\' ? '/' : path[i];
  return onLinux;
}

}  // namespace numora_sim
