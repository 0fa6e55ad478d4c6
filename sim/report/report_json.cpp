/*
 * Builds one JSON object from a StoreReport, section by section, under fixed keys. Session rows
 * are written generically from the store's column table, while the other sections spell out their
 * keys by hand. Device and event lines are first worked out by DeviceLines and EventLines, which
 * also get the played steps when there are any. Missing values become null and empty lists stay
 * arrays, so a section keeps its shape whatever the store holds.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "common/row_columns.h"
#include "gndd_store/text_json.h"
#include "report/attribution.h"
#include "report/report.h"

namespace numora_sim {
namespace {

using nlohmann::json;

// Null stands for "no value", so a stored 0 stays distinct from an absent one.
json OptionalJson(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}

// A field of a stored row as JSON: numbers and plain texts as they are, the library's texts
// as their JSON form (gndd_store/text_json.h).
template <class Field>
json FieldJson(const Field& value) {
  // Stops the build when a row gains a column of another type, such as a double, which json would
  // otherwise accept silently. Such a type needs its own FieldJson overload.
  static_assert(std::is_integral_v<Field> || std::is_same_v<Field, std::string>,
                "a field with no JSON form");
  // Parentheses, not braces: json{value} can be read as a list and give a one-element array.
  return json(value);
}
// On an exact match a plain function wins over the template, so these two types never reach the
// assertion above.
json FieldJson(const gndd_store::Text& text) { return gndd_store::TextToJson(text); }
json FieldJson(const gndd_store::WideText& text) { return gndd_store::WideTextToJson(text); }

// Every column of a row, under the name its table gives it in the store.
template <class Row>
json RowJson(const Row& row) {
  // Starts as an object, so that a row without columns would give {} and not null.
  json object = json::object();
  // Each column carries a pointer to its member, hence the generic lambda and the .* access. A
  // second column of the same name would overwrite the first.
  gndd_store::columns::ForEachColumn<Row>(
      [&](const auto& column) { object[std::string(column.name)] = FieldJson(row.*column.field); });
  return object;
}

}  // namespace

// `notes` and `played` may each be null, independently of the other.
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
  // Set to an array before the loop: without it, a store with no sessions would give null here.
  // The sections below do the same.
  out["sessions"] = json::array();
  for (const auto& s : r.sessions) {
    out["sessions"].push_back(RowJson(s));
  }
  out["device_reports"] = json::array();
  for (const DeviceLine& d : DeviceLines(r, played)) {
    // The source is known only from the played steps, so without them the key stays and holds
    // null.
    out["device_reports"].push_back(
        {{"has_record", d.hasRecord},
         {"imei", TextToJson(d.imei)},
         {"platform_code", d.platformCode},
         {"model", TextToJson(d.model)},
         {"source", played != nullptr ? json(SourceName(d.source)) : json(nullptr)},
         {"count", d.count}});
  }
  out["events"] = json::array();
  for (const EventLine& e : EventLines(r, played)) {
    // "login" has three states: true, false, and null when it is not known whether a login caused
    // the events.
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
    // "batch" refers to an "id" in the "batches" section, or is null when the upload has no batch.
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
  // Without notes these four keys are absent altogether, so a reader must test for them and not
  // expect empty arrays.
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

}  // namespace numora_sim
