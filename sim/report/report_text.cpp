/*
 * Prints a StoreReport for a person: a summary of counts, then one table per kind of row, then the
 * log lines. Small helpers turn each value into a cell and give missing or empty values a visible
 * word, and TextTable does the layout. When played steps are given, the device table gains a
 * column and log lines already shown with their step are not repeated. PrintHowToOpen then gives
 * shell commands for the same store, with paths translated for Linux where the environment names a
 * root for drive Z.
 */
#include <cstdlib>
#include <ctime>

#include "gndd_store/text_json.h"
#include "report/attribution.h"
#include "report/report.h"
#include "report/shown_text.h"
#include "report/text_table.h"

namespace numora_sim {
namespace {

using gndd_store::TextForDisplay;

// Splits milliseconds since 1970 into whole seconds and the rest: 1700000000123 gives 1700000000
// and 123, printed as "2023-11-14 22:13:20.123Z".
std::string Time(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  char millis[8];
  // Padded to three digits, since a rest of 7 ms must read ".007" and not ".7".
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

// The record is tested first, because without one the identity says nothing. The empty identity is
// caught before Cell, which would call it just "(empty)".
std::string PhoneCell(bool hasRecord, const gndd_store::Text& imei) {
  if (!hasRecord) return "(no phone)";
  if (imei && imei->empty()) return "(empty identity)";
  return Cell(imei);
}

// `more` counts lines that were logged but not kept. With 20 lines and `more` at 5 the title says
// "25 lines", then come the 20 and a closing "... and 5 more, not kept".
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

// Quotes a text for a POSIX shell. Nothing can be escaped inside single quotes, so each one in the
// text closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string EventIdCell(const EventLine& line) {
  // An unknown origin counts as no login here. For a login the event ID holds the state, so ID 1
  // shows as "login (state 1)".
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

// How the user started this program: the scripts that wrap it name themselves in
// NUMORA_SIM_COMMAND, so that the hint can be pasted as it stands.
std::string ReportCommand() {
  // An unset and an empty variable both fall back to the plain program name.
  const char* command = std::getenv("NUMORA_SIM_COMMAND");
  return command != nullptr && *command != '\0' ? command : "numora-sim";
}

}  // namespace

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
  // Shown only when the budget has struck at least once, so the usual report stays short.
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

  // The headers and the rows below must grow under the same condition and in the same order:
  // "from" comes before "reports" in both.
  std::vector<std::string> deviceHeaders = {"phone (identity)", "platform code", "model"};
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
    // Both cells keep "-" when the upload has no batch or its batch is not among the report's
    // batches.
    std::string file = "-", rows = "-";
    for (const auto& b : r.batches) {
      // The comma joins two assignments, so the condition governs both.
      if (u.batchId && b.id == *u.batchId) file = b.fileName, rows = std::to_string(b.rowCount);
    }
    uploads.Add({Session(u.sessionId), std::to_string(u.handle), Time(u.requestedAtMs),
                 std::to_string(u.value), u.outcome, file, rows});
  }
  PrintTable("Forced uploads", uploads, out);

  TextTable files({"session", "path", "status", "bytes", "sha256"});
  for (const auto& f : r.dataFiles) {
    files.Add({Session(f.sessionId), gndd_store::WideTextForDisplay(f.path), f.status,
               f.size ? std::to_string(*f.size) : "-", f.sha256.value_or("-")});
  }
  PrintTable("Data-file handovers", files, out);

  out << "\nCalls without a session (handle 0 or a handle no Init returned): "
      << (c.withoutSession == 0 ? std::string("none") : std::to_string(c.withoutSession)) << "\n";

  // Played steps take precedence over the notes for these two logs. An empty list is then left out
  // entirely, whereas the notes branch prints "none".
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
  // Printed whether or not steps were played, since the branches above do not cover the debugger
  // output.
  if (notes != nullptr) PrintLines("Debugger output", notes->debugOutput, 0, out);
}

void PrintHowToOpen(const StoreReport& report, std::ostream& out) {
  const std::string database = ShownPath(report.database);
  const auto onLinux = LinuxPathOf(database);
  // Commands to paste name the path as the shell that runs them sees it.
  const auto shell = [](const std::string& shown) {
    // Translation comes before quoting, because LinuxPathOf looks at the first characters and
    // would not recognise a path that starts with a quote.
    return Quote(LinuxPathOf(shown).value_or(shown));
  };
  const std::string db = shell(database);
  out << "\nThe database is " << database << "\n";
  if (onLinux) out << "  on Linux:      " << *onLinux << "\n";
  // The SELECT has its own quotes so that the shell passes it as one argument and does not expand
  // the star. The report command gets the folder that holds the database, not the database file.
  out << "  open it:       sqlite3 " << db << "      (Debian package sqlite3)\n"
      << "  e.g.           sqlite3 -box " << db << " 'SELECT * FROM events'\n"
      << "  upload batches "
      << LinuxPathOf(ShownPath(report.outbox)).value_or(ShownPath(report.outbox)) << "\n"
      << "  report again:  " << ReportCommand() << " report "
      << shell(ShownPath(report.database.parent_path())) << "\n";
}

// Maps a path on drive Z to the Linux path below the root named in the environment. With the root
// "/mnt/z/", Z:\home\a becomes /mnt/z/home/a, and with "/" it becomes /home/a. Gives nothing when
// no root is set or the path is not an absolute one on that drive.
std::optional<std::string> LinuxPathOf(const std::string& path) {
  const char* root = std::getenv("NUMORA_SIM_WINE_DRIVE_Z");
  // The order matters: the root is checked for null before it is read, and the length before the
  // first three characters are.
  if (root == nullptr || *root == '\0' || path.size() < 3 || (path[0] != 'Z' && path[0] != 'z') ||
      path[1] != ':' || (path[2] != '\\' && path[2] != '/')) {
    return std::nullopt;
  }
  std::string onLinux = root;
  while (!onLinux.empty() && onLinux.back() == '/') onLinux.pop_back();
  // Starts at the separator after the colon, which supplies the slash between root and path. That
  // is why the root's trailing slashes were removed.
  for (std::size_t i = 2; i < path.size(); ++i) onLinux += path[i] == '\\' ? '/' : path[i];
  return onLinux;
}

}  // namespace numora_sim
