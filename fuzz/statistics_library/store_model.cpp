/*
 * Holds a model of what each store should contain against the database and the outbox files after
 * a post. CheckPost gathers the session's unposted rows, finds the batches written since the post
 * began, and walks their files in step with those rows, marking each row in the model with the
 * batch that carried it. CheckPostedState then compares the whole store with the updated model, so
 * a change to another session's rows shows as well. The model must therefore already hold every
 * row and session recorded before the post.
 */
#include "statistics_library/store_model.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "gndd_store/layout.h"
#include "gndd_store/limits.h"
#include "support/check.h"

namespace store_fuzz {
namespace {

// Both arrays are indexed by the numeric value of RowKind, so their order must follow that enum.
constexpr const char* kKindNames[] = {"device report", "event", "data-file handover"};
constexpr Table kKindTables[] = {Table::kDeviceReports, Table::kEvents, Table::kDataFiles};

// Opening at the end makes tellg() give the size. Reading exactly that many bytes leaves the
// stream good, while a short read sets its fail bit and is caught by the second check.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  FUZZ_CHECK(in.good(), "cannot read the batch file " + file.string());
  std::string content(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  FUZZ_CHECK(in.good(), "cannot read the batch file " + file.string());
  return content;
}

// "batch-", the batch id in at least 8 digits, "-", 16 lowercase hex digits, ".ndjson".
bool IsBatchFileName(const std::string& name, std::int64_t batchId) {
  // The width is a minimum: id 42 gives "00000042", while 123456789 keeps all nine digits.
  char id[32];
  std::snprintf(id, sizeof id, "%08lld", static_cast<long long>(batchId));
  const std::string start = std::string(gndd_store::kBatchFilePrefix) + id + "-";
  const std::string end = gndd_store::kBatchFileSuffix;
  // The exact length is tested first. It keeps the subtraction in the suffix test from wrapping on
  // a short name, and it leaves precisely 16 characters between prefix and suffix for the hex
  // test.
  if (name.size() != start.size() + 16 + end.size() || name.rfind(start, 0) != 0 ||
      name.compare(name.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  const std::string unique = name.substr(start.size(), 16);
  return unique.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The lines of a batch file, which ends with a line end.
std::vector<std::string_view> SplitLines(const std::string& content, const std::string& name) {
  // The loop below relies on this: with a line end last, find() always succeeds. For "a\nb\n" the
  // line ends are at 1 and 3, start goes 0, 2, 4, and the loop stops with two lines. The views
  // point into content, which must outlive them.
  FUZZ_CHECK(!content.empty() && content.back() == '\n', name + " does not end with a line end");
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t end = content.find('\n', start);
    lines.push_back(std::string_view(content).substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A line holds exactly what nlohmann writes for the expected value: the same JSON, keys in
// byte order, no spaces.
void CheckLine(std::string_view line, const nlohmann::json& expected, const std::string& where) {
  const std::string written = expected.dump();
  if (line == written) return;
  // Parsed only to word the failure; the line has already been found to differ. An equal value
  // means that just the spelling is off, such as a space or the order of keys.
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  const std::string problem = parsed.is_discarded() ? " is not JSON"
                              : parsed == expected  ? " is not written as nlohmann writes it"
                                                    : " holds other values";
  constexpr std::size_t kShown = 400;
  numora_fuzz::Fail(__FILE__, __LINE__, "line == expected.dump()",
                    where + problem + "\n  got:      " + std::string(line.substr(0, kShown)) +
                        "\n  expected: " + written.substr(0, kShown));
}

// A batch takes rows while it holds fewer than the limits; one that holds as many is full.
bool Full(std::size_t rows, std::size_t bytes) {
  // Reaching either limit is enough, and reaching it exactly counts as full.
  return rows >= gndd_store::kMaxBatchRows || bytes >= gndd_store::kMaxBatchBytes;
}

std::string RowName(const PostableRow& row) {
  return std::string(kKindNames[static_cast<int>(row.kind)]) + " " + std::to_string(row.id);
}

}  // namespace

// batchesBefore is the highest batch id before the post, so any higher id belongs to this post.
// Returns "empty" with no id when there was nothing to post, else "posted" with the first batch's
// id. Rows are marked in the model along the way.
PostOutcome CheckPost(Readback& db, const StoreFolder& folder, int store, StoreModel& model,
                      std::int64_t sessionId, std::int64_t batchesBefore,
                      std::int64_t requestedAtMs) {
  // What the post must carry: the session's unposted rows by kind, then by id.
  std::vector<PostableRow*> expected;
  // Pointers rather than copies, so that setting batchId further down marks the model's own rows.
  for (PostableRow& row : model.rows) {
    if (row.sessionId == sessionId && !row.batchId) expected.push_back(&row);
  }
  // Event 3, report 9 and event 1 are expected as report 9, event 1, event 3: the kind decides
  // before the id.
  std::stable_sort(expected.begin(), expected.end(), [](const auto* a, const auto* b) {
    return a->kind != b->kind ? a->kind < b->kind : a->id < b->id;
  });

  const std::vector<Row> batches = db.Query(
      "SELECT id, session_id, file_name, row_count, created_at_ms FROM batches WHERE id > ?1 "
      "ORDER BY id",
      {batchesBefore});
  const std::string post = "post of session " + std::to_string(sessionId);
  if (expected.empty()) {
    FUZZ_CHECK(batches.empty(), post + " with nothing unposted wrote a batch");
    return {"empty", std::nullopt};
  }
  FUZZ_CHECK(!batches.empty(),
             post + " wrote no batch for " + std::to_string(expected.size()) + " unposted rows");

  // Runs on across batches and is not reset, so the second file must begin with the row after the
  // last one in the first.
  std::size_t next = 0;  // the next expected row
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const Row& batch = batches[b];
    const std::int64_t batchId = batch[0].number;
    const std::string& name = batch[2].bytes;
    const std::string where = post + ", batch " + std::to_string(batchId);
    FUZZ_CHECK(batch[1] == StoredValue::Integer(sessionId), where + " names another session");
    FUZZ_CHECK(batch[2].type == StoredValue::Class::kText && IsBatchFileName(name, batchId),
               where + " has the file name " + Describe(batch[2]));
    FUZZ_CHECK(batch[4] == StoredValue::Integer(requestedAtMs),
               where + " was not made at the time of its request");

    // The name has passed the pattern test above, so it cannot hold a path separator and lead out
    // of the outbox.
    const std::string content = ReadAll(gndd_store::OutboxPath(folder.DataDir(store)) / name);
    const std::vector<std::string_view> lines = SplitLines(content, name);
    FUZZ_CHECK(lines.size() > 1, where + " holds no rows");
    // Checked to be positive before the cast below, which would turn a negative count into a huge
    // one.
    FUZZ_CHECK(batch[3].type == StoredValue::Class::kInteger && batch[3].number > 0,
               where + " is recorded with " + Describe(batch[3]) + " rows");
    const auto rows = static_cast<std::size_t>(batch[3].number);
    nlohmann::json header = nlohmann::json::parse(lines[0], nullptr, false);
    FUZZ_CHECK(header.is_object() && header.contains("columns"), where + " has no columns");
    const nlohmann::json columns = header["columns"];
    // The columns are taken out so that the rest can be compared as a whole; they are tested
    // through the rows that use them.
    header.erase("columns");
    const nlohmann::json expectedHeader = {
        {"batch_id", batchId}, {"created_at_ms", requestedAtMs},
        {"format", 2},         {"kind", "batch"},
        {"row_count", rows},   {"session", model.sessions.at(sessionId)}};
    // Compared with its own parse, this tests only how the header is written. What it holds is
    // tested next.
    CheckLine(lines[0], nlohmann::json::parse(lines[0], nullptr, false), where + ", its header");
    FUZZ_CHECK(header == expectedHeader, where + ", its header holds " + header.dump());

    // Format 2: arrays of the columns the header names, records by the number of their line.
    std::map<std::int64_t, nlohmann::json> records;
    // bytes counts the lines after the header, line ends included. taken counts rows only, not the
    // device records written ahead of them.
    std::size_t bytes = 0, taken = 0;
    // Where the current row begins in bytes, including a record line it brought along. If a record
    // line of 120 bytes precedes an event line of 80, the event starts at 0, and the next row at
    // 200.
    std::optional<std::size_t> rowStart;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string lineWhere = where + ", line " + std::to_string(i + 1);
      const nlohmann::json line = nlohmann::json::parse(lines[i], nullptr, false);
      CheckLine(lines[i], line, lineWhere);
      FUZZ_CHECK(line.is_array() && !line.empty() && line[0].is_string(),
                 lineWhere + " is no row of format 2");
      const std::string kind = line[0].get<std::string>();
      // The kind takes the first place in the array, hence the one extra element. The contains()
      // test must come first, because looking up a missing key in a const json object is
      // undefined.
      FUZZ_CHECK(columns.contains(kind) && columns[kind].size() + 1 == line.size(),
                 lineWhere + " does not match the header's columns");
      nlohmann::json object = nlohmann::json::object();
      // Rebuilds an object with named keys, the form in which the model keeps its lines; c + 1
      // skips the kind.
      for (std::size_t c = 0; c < columns[kind].size(); ++c) {
        object[columns[kind][c].get<std::string>()] = line[c + 1];
      }
      if (!rowStart) rowStart = bytes;
      bytes += lines[i].size() + 1;
      if (kind == "device_record") {
        // The number only links rows to the record, so it is removed and the rest is kept as the
        // record's contents.
        const std::int64_t ref = object["ref"].get<std::int64_t>();
        object.erase("ref");
        FUZZ_CHECK(records.emplace(ref, object).second,
                   lineWhere + " repeats record " + std::to_string(ref));
        continue;
      }
      // Puts the record's contents in place of its number, as the model's line has them. Records
      // are looked up among the lines read so far, so one that follows its row is a failure. A
      // null record stays null.
      if (object.contains("record") && !object["record"].is_null()) {
        const auto held = records.find(object["record"].get<std::int64_t>());
        FUZZ_CHECK(held != records.end(), lineWhere + " names a record no line before holds");
        object["record"] = held->second;
      }
      object["kind"] = kind;
      // Tests the state before this row was added. The row that reaches or passes a limit is
      // allowed, and the one after it is not.
      FUZZ_CHECK(!Full(taken, *rowStart),
                 where + " took row " + std::to_string(taken + 1) + " when full");
      rowStart.reset();
      // Must precede the access to expected[next] on the following line.
      FUZZ_CHECK(next < expected.size(), where + " holds more rows than were unposted");
      PostableRow& row = *expected[next++];
      FUZZ_CHECK(object == row.line, lineWhere + ", which should be " + RowName(row) + ", holds " +
                                         object.dump().substr(0, 400) +
                                         "\n  expected: " + row.line.dump().substr(0, 400));
      row.batchId = batchId;
      ++taken;
    }
    FUZZ_CHECK(taken == rows, where + " holds " + std::to_string(taken) +
                                  " rows; its header says " + std::to_string(rows));
    // Only the last batch may stop short of the limits; an earlier one that does means the post
    // split its rows too soon.
    if (b + 1 < batches.size()) {
      FUZZ_CHECK(Full(rows, bytes), where + " was not full, yet the post went on to another (" +
                                        std::to_string(rows) + " rows, " + std::to_string(bytes) +
                                        " bytes)");
    }
    model.batchFiles[batchId] = name;
  }
  FUZZ_CHECK(next == expected.size(), post + " left " + RowName(*expected[next]) + " and " +
                                          std::to_string(expected.size() - next - 1) +
                                          " more unposted");
  // Reads every row of the store again, so a mark missing in the database or set on a row outside
  // this post is found even when the files are right.
  CheckPostedState(db, folder, store, model);
  return {"posted", batches.front()[0].number};
}

void CheckPostedState(Readback& db, const StoreFolder& folder, int store, const StoreModel& model) {
  for (int kind = 0; kind < 3; ++kind) {
    // Maps each id to its batch, with nullopt for a row not yet posted, so both states go through
    // one comparison.
    std::map<std::int64_t, std::optional<std::int64_t>> expected;
    for (const PostableRow& row : model.rows) {
      if (static_cast<int>(row.kind) == kind) expected[row.id] = row.batchId;
    }
    std::map<std::int64_t, std::optional<std::int64_t>> got;
    const std::string sql =
        std::string("SELECT id, batch_id FROM ") + TableName(kKindTables[kind]) + " ORDER BY id";
    for (const Row& row : db.Query(sql)) {
      got[row[0].number] = row[1].type == StoredValue::Class::kNull
                               ? std::nullopt
                               : std::optional<std::int64_t>(row[1].number);
    }
    for (const auto& [id, batch] : expected) {
      const auto it = got.find(id);
      FUZZ_CHECK(it != got.end(), std::string(kKindNames[kind]) + " " + std::to_string(id) +
                                      " is gone from store " + std::to_string(store));
      FUZZ_CHECK(it->second == batch,
                 std::string(kKindNames[kind]) + " " + std::to_string(id) + " of store " +
                     std::to_string(store) + " is marked " +
                     (it->second ? "posted with batch " + std::to_string(*it->second)
                                 : std::string("unposted")) +
                     "; expected " +
                     (batch ? "batch " + std::to_string(*batch) : std::string("unposted")));
    }
    // Each expected id was found above, so a difference in size can only mean extra rows: with 1
    // and 2 expected and 1, 2 and 3 stored, the loop passes and this fails.
    FUZZ_CHECK(got.size() == expected.size(), std::string("store ") + std::to_string(store) +
                                                  " holds rows of " + kKindNames[kind] +
                                                  " that no call made");
  }
  // The sets must be equal, so a missing file fails just as an extra one does. Whoever empties the
  // outboxes must also clear batchFiles before the next check.
  std::set<std::string> files;
  for (const auto& [id, name] : model.batchFiles) files.insert(name);
  FUZZ_CHECK(folder.OutboxFiles(store) == files, "the outbox of store " + std::to_string(store) +
                                                     " holds other files than its " +
                                                     std::to_string(files.size()) + " batches");
}

}  // namespace store_fuzz
