#include "batch_poster.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>

#include "../../common/row_columns.h"
#include "../writer_control.h"
#include "batch_names.h"
#include "gndd_store/limits.h"
#include "json_line.h"

namespace gndd_store {
namespace {

// An id past every batch the store holds and every id given before, taken by moving the
// counter on; its commit comes before the batch's file is written.
constexpr char kReserveBatchId[] =
    "UPDATE batch_numbering SET next_batch_id = "
    "max(next_batch_id, (SELECT coalesce(max(id), 0) + 1 FROM batches)) + 1 "
    "RETURNING next_batch_id - 1";
constexpr char kAnyUnposted[] =
    "SELECT EXISTS (SELECT 1 FROM device_reports WHERE session_id = ?1 AND batch_id IS NULL) "
    "OR EXISTS (SELECT 1 FROM events WHERE session_id = ?1 AND batch_id IS NULL) "
    "OR EXISTS (SELECT 1 FROM data_files WHERE session_id = ?1 AND batch_id IS NULL)";
// Ids that files in the outbox carry are never given again, even once the files are gone.
constexpr char kKeepFileIds[] = "UPDATE batch_numbering SET next_batch_id = max(next_batch_id, ?1)";
constexpr char kInsertBatch[] =
    "INSERT INTO batches (id, session_id, file_name, row_count, created_at_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr char kMarkReports[] =
    "UPDATE device_reports SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL "
    "AND id <= ?3";
constexpr char kMarkEvents[] =
    "UPDATE events SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL AND id <= ?3";
constexpr char kMarkDataFiles[] =
    "UPDATE data_files SET batch_id = ?1 WHERE session_id = ?2 AND batch_id IS NULL "
    "AND id <= ?3";
constexpr char kSessionExists[] = "SELECT 1 FROM sessions WHERE id = ?1";
constexpr char kBatchByName[] = "SELECT 1 FROM batches WHERE file_name = ?1";
constexpr char kBatchById[] = "SELECT file_name FROM batches WHERE id = ?1";

// What a session's unposted rows of one kind are selected by.
constexpr char kUnposted[] = " WHERE t.session_id = ?1 AND t.batch_id IS NULL ORDER BY t.id";

// A batch file found at open is read whole only up to this size; no batch is larger.
constexpr std::size_t kMaxBatchFileBytes = 64 * 1024 * 1024;
// Its first line, which says which batch it is, is read first, from this much of it.
constexpr std::size_t kHeaderBytes = 64 * 1024;
// Files kept as they are, each named in a note of its own at open; the rest are counted.
constexpr std::size_t kKeptNotes = 8;

// A full batch's body: the limit, and the line of the row that passes it (most rows are well
// under 64 KiB). Reserved once, so that building never grows the buffer step by step.
constexpr std::size_t kBodyReserve = kMaxBatchBytes + 64 * 1024;

// The "kind" of each row's line; a session has none, it is part of the batch's first line.
template <class Row>
constexpr std::string_view kLineKind = {};
template <>
constexpr std::string_view kLineKind<DeviceReportRow> = "device_report";
template <>
constexpr std::string_view kLineKind<EventRow> = "event";
template <>
constexpr std::string_view kLineKind<DataFileRow> = "data_file";

// A member of a row's JSON object: its key, and the selected column it comes from, or the
// row's kind.
struct Member {
  std::string_view key;
  int column = 0;
  columns::Kept kept = columns::Kept::kInteger;
  bool isKind = false;
};

// The members of a row's object in byte order of their keys: its kind, then every column
// but session_id and batch_id (the batch says both), the record under "record".
template <class Row>
struct Members {
  static constexpr auto kAll = [] {
    std::array<Member, columns::kColumnCount<Row> + 1> members{};
    std::size_t n = 0;
    if (!kLineKind<Row>.empty()) members[n++] = Member{"kind", 0, {}, true};
    for (const columns::Selected& c : columns::SelectedColumns<Row>()) {
      if (c.name == "session_id" || c.name == "batch_id") continue;
      const bool record = c.kept == columns::Kept::kRecord;
      members[n++] = Member{record ? "record" : c.name, c.position, c.kept, false};
    }
    std::sort(members.begin(), members.begin() + static_cast<std::ptrdiff_t>(n),
              [](const Member& a, const Member& b) { return a.key < b.key; });
    return std::pair{members, n};
  }();
  static constexpr std::span<const Member> kInOrder{kAll.first.data(), kAll.second};
};

// The object of a row that columns::SelectFrom<Row>() selected: a format 1 line, and the
// session in every batch's first line.
template <class Row>
void RowObject(JsonLine& line, const sqlite::Statement& s) {
  line.BeginObject();
  for (const Member& member : Members<Row>::kInOrder) {
    line.Key(member.key);
    if (member.isKind) {
      line.String(kLineKind<Row>);
    } else {
      line.SelectedColumn(s, member.column, member.kept);
    }
  }
  line.EndObject();
}

// Format 2: the row's kind, then its values in the order of its object's keys; the record
// as the number of the batch's device_record line that holds it (`recordRef`), or null.
template <class Row>
void RowArray(JsonLine& line, const sqlite::Statement& s, std::int64_t recordRef) {
  line.BeginArray().Element().String(kLineKind<Row>);
  for (const Member& member : Members<Row>::kInOrder) {
    if (member.isKind) continue;
    line.Element();
    if (member.kept != columns::Kept::kRecord) {
      line.SelectedColumn(s, member.column, member.kept);
    } else if (s.IsNull(member.column)) {
      line.Null();
    } else {
      line.Int(recordRef);
    }
  }
  line.EndArray();
}

// The column names of Row's format 2 lines, as the batch's first line lists them.
template <class Row>
void ColumnNames(JsonLine& line) {
  line.BeginArray();
  for (const Member& member : Members<Row>::kInOrder) {
    if (!member.isKind) line.Element().String(member.key);
  }
  line.EndArray();
}

// Where the record of Row's selected columns starts; -1 for a row without one.
template <class Row>
constexpr int RecordColumn() {
  for (const Member& member : Members<Row>::kInOrder) {
    if (!member.isKind && member.kept == columns::Kept::kRecord) return member.column;
  }
  return -1;
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

// Steps a statement without parameters and leaves it ready for the next time.
int Run(sqlite::Statement& statement) {
  const int rc = statement.Step();
  statement.Reset();
  return rc;
}

// True when `statement`, bound by `bind`, finds a row.
template <class Bind>
bool Exists(sqlite::Statement& statement, Bind bind, bool& exists) {
  bind(statement);
  const int rc = statement.Step();
  statement.Reset();
  exists = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The fields of a batch file's first line that tell which batch it was meant to be. Read
// with a SAX parser: no JSON values are built.
struct Header {
  std::int64_t batchId = -1, createdAtMs = -1, rowCount = -1, sessionId = -1;
  std::int64_t format = 1;  // a file without "format" is of format 1
};

class HeaderReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit HeaderReader(Header& header) : header_(header) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t value) override { return Take(value); }
  bool number_unsigned(number_unsigned_t value) override {
    return Take(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    if (depth_ == 1) outer_ = key;
    inner_ = depth_ == 2 ? key : std::string();
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Take(std::int64_t value) {
    if (depth_ == 1 && outer_ == "batch_id") header_.batchId = value;
    if (depth_ == 1 && outer_ == "created_at_ms") header_.createdAtMs = value;
    if (depth_ == 1 && outer_ == "row_count") header_.rowCount = value;
    if (depth_ == 1 && outer_ == "format") header_.format = value;
    if (depth_ == 2 && outer_ == "session" && inner_ == "id") header_.sessionId = value;
    return true;
  }

  Header& header_;
  int depth_ = 0;
  std::string outer_, inner_;
};

bool ReadHeader(std::string_view firstLine, Header& header) {
  header.format = 1;
  HeaderReader reader(header);
  return nlohmann::json::sax_parse(firstLine.begin(), firstLine.end(), &reader) &&
         header.batchId > 0 && header.sessionId > 0 && header.rowCount > 0 &&
         header.createdAtMs >= 0 && (header.format == 1 || header.format == kBatchFormat);
}

}  // namespace

bool BatchPoster::Prepare(const sqlite::Database& db, std::string& reason) {
  db_ = &db;
  const std::pair<sqlite::Statement*, std::string> statements[] = {
      {&begin_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
      {&syncFull_, "PRAGMA synchronous = FULL"},
      {&syncNormal_, "PRAGMA synchronous = NORMAL"},
      {&reserveBatchId_, kReserveBatchId},
      {&anyUnposted_, kAnyUnposted},
      {&keepFileIds_, kKeepFileIds},
      {&insertBatch_, kInsertBatch},
      {&markReports_, kMarkReports},
      {&markEvents_, kMarkEvents},
      {&markDataFiles_, kMarkDataFiles},
      {&session_, columns::SelectFrom<SessionRow>() + " WHERE t.id = ?1"},
      {&reports_, columns::SelectFrom<DeviceReportRow>() + kUnposted},
      {&events_, columns::SelectFrom<EventRow>() + kUnposted},
      {&dataFiles_, columns::SelectFrom<DataFileRow>() + kUnposted},
      {&batchByName_, kBatchByName},
      {&batchById_, kBatchById},
      {&sessionExists_, kSessionExists}};
  for (const auto& [statement, sql] : statements) {
    if (statement->Prepare(db, sql) != SQLITE_OK) {
      reason = "cannot prepare the store's statements: " + db.ErrorMessage();
      return false;
    }
  }
  return true;
}

bool BatchPoster::ReserveBatchId(sqlite::Database& db, std::int64_t sessionId, bool& any,
                                 std::int64_t& id, ErrorText& error) {
  any = false;
  if (Run(begin_) != SQLITE_DONE) {
    error.Set({"cannot lock the store: ", db.ErrorText()});
    return false;
  }
  anyUnposted_.BindInt(1, sessionId);
  int rc = anyUnposted_.Step();
  if (rc == SQLITE_ROW) any = anyUnposted_.ColumnInt(0) != 0;
  anyUnposted_.Reset();
  bool ok = rc == SQLITE_ROW;
  if (ok && any) {
    rc = reserveBatchId_.Step();
    if (rc == SQLITE_ROW) id = reserveBatchId_.ColumnInt(0);
    ok = rc == SQLITE_ROW && reserveBatchId_.Step() == SQLITE_DONE;
    reserveBatchId_.Reset();
    ok = ok && Run(commit_) == SQLITE_DONE;
  }
  if (!ok) error.Set({"cannot number the batch: ", db.ErrorText()});
  if (!sqlite3_get_autocommit(db.get())) Run(rollback_);
  return ok;
}

BatchPoster::Batch BatchPoster::NewBatch() { return Batch(header_, body_); }

void BatchPoster::TrimBuffers() noexcept {
  if (body_.capacity() > 2 * kBodyReserve) std::string().swap(body_);
  if (record_.capacity() > kRecordReserve) std::string().swap(record_);
}

void BatchPoster::RecentRecords::Clear() noexcept {
  used_ = next_ = 0;
  lastRef_ = 0;
}

std::int64_t BatchPoster::RecentRecords::Find(const std::string& body, std::string_view values,
                                              std::uint64_t hash) const noexcept {
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    if (e.hash == hash && body.compare(e.offset, e.length, values) == 0) return e.ref;
  }
  return 0;
}

std::int64_t BatchPoster::RecentRecords::Add(std::size_t offset, std::size_t length,
                                             std::uint64_t hash) noexcept {
  entries_[next_] = Entry{hash, offset, length, ++lastRef_};
  next_ = (next_ + 1) % entries_.size();
  used_ = std::max(used_, next_ == 0 ? entries_.size() : next_);
  return lastRef_;
}

template <class Row>
void BatchPoster::AddRow(Batch& batch, const sqlite::Statement& s) {
  JsonLine line(batch.body);
  if (batch.format == 1) {
    RowObject<Row>(line, s);
    line.EndLine();
    return;
  }
  std::int64_t ref = 0;
  constexpr int kRecord = RecordColumn<Row>();
  if constexpr (kRecord >= 0) {
    if (!s.IsNull(kRecord)) {
      // The record's values, "[...]"; a line of the batch that holds them already is named.
      record_.clear();
      JsonLine(record_).RecordValues(s, kRecord);
      const std::string_view values = std::string_view(record_).substr(1);
      const std::uint64_t hash = Fnv1a(values);
      ref = records_.Find(batch.body, values, hash);
      if (ref == 0) {
        ref = records_.next();
        JsonLine(batch.body).BeginArray().Element().String("device_record").Element().Int(ref);
        batch.body += ',';
        const std::size_t offset = batch.body.size();
        batch.body += values;
        batch.body += '\n';
        records_.Add(offset, values.size(), hash);
      }
    }
  }
  RowArray<Row>(line, s, ref);
  line.EndLine();
}

bool BatchPoster::Build(Batch& batch, ErrorText& error) {
  if (batch.body.capacity() < kBodyReserve) batch.body.reserve(kBodyReserve);
  batch.rows = 0;
  batch.lastReport = batch.lastEvent = batch.lastDataFile = 0;
  batch.body.clear();
  records_.Clear();
  const auto full = [&] {
    return batch.rows >= static_cast<std::int64_t>(kMaxBatchRows) ||
           batch.body.size() >= kMaxBatchBytes;
  };
  struct Kind {
    sqlite::Statement* statement;
    void (BatchPoster::*add)(Batch&, const sqlite::Statement&);
    std::int64_t* last;
  };
  const Kind kinds[] = {{&reports_, &BatchPoster::AddRow<DeviceReportRow>, &batch.lastReport},
                        {&events_, &BatchPoster::AddRow<EventRow>, &batch.lastEvent},
                        {&dataFiles_, &BatchPoster::AddRow<DataFileRow>, &batch.lastDataFile}};
  for (const Kind& kind : kinds) {
    if (full()) break;
    sqlite::Statement& s = *kind.statement;
    s.BindInt(1, batch.sessionId);
    int rc = SQLITE_ROW;
    try {
      while (!full() && (rc = s.Step()) == SQLITE_ROW) {
        (this->*kind.add)(batch, s);
        *kind.last = s.ColumnInt(0);
        ++batch.rows;
      }
    } catch (...) {
      s.Reset();
      throw;
    }
    s.Reset();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      error.Set({"cannot read the batch's rows: ", db_->ErrorText()});
      return false;
    }
  }
  return batch.rows == 0 || BuildHeader(batch, error);
}

bool BatchPoster::BuildHeader(Batch& batch, ErrorText& error) {
  sqlite::Statement& s = session_;
  s.BindInt(1, batch.sessionId);
  if (s.Step() != SQLITE_ROW) {
    s.Reset();
    error.Set({"cannot read the session: ", db_->ErrorText()});
    return false;
  }
  batch.header.clear();
  try {
    JsonLine line(batch.header);
    line.BeginObject();
    line.Key("batch_id").Int(batch.id);
    if (batch.format == kBatchFormat) {
      line.Key("columns").BeginObject();
      ColumnNames<DataFileRow>(line.Key("data_file"));
      line.Key("device_record").RecordSlotNames("ref");
      ColumnNames<DeviceReportRow>(line.Key("device_report"));
      ColumnNames<EventRow>(line.Key("event"));
      line.EndObject();
    }
    line.Key("created_at_ms").Int(batch.createdAtMs);
    if (batch.format == kBatchFormat) line.Key("format").Int(kBatchFormat);
    line.Key("kind").String("batch");
    line.Key("row_count").Int(batch.rows);
    line.Key("session");
    RowObject<SessionRow>(line, s);
    line.EndObject().EndLine();
  } catch (...) {
    s.Reset();
    throw;
  }
  s.Reset();
  return true;
}

bool BatchPoster::Record(const Batch& batch, const std::string& fileName, ErrorText& error) {
  sqlite::Statement& insert = insertBatch_;
  insert.BindInt(1, batch.id);
  insert.BindInt(2, batch.sessionId);
  insert.BindText(3, fileName);
  insert.BindInt(4, batch.rows);
  insert.BindInt(5, batch.createdAtMs);
  const bool inserted = insert.Step() == SQLITE_DONE;
  insert.Reset();
  if (!inserted) {
    error.Set({"cannot record the batch: ", db_->ErrorText()});
    return false;
  }
  const std::pair<sqlite::Statement*, std::int64_t> marks[] = {
      {&markReports_, batch.lastReport},
      {&markEvents_, batch.lastEvent},
      {&markDataFiles_, batch.lastDataFile}};
  for (const auto& [mark, last] : marks) {
    if (last == 0) continue;
    mark->BindInt(1, batch.id);
    mark->BindInt(2, batch.sessionId);
    mark->BindInt(3, last);
    const bool ok = mark->Step() == SQLITE_DONE;
    mark->Reset();
    if (!ok) {
      error.Set({"cannot mark rows posted: ", db_->ErrorText()});
      return false;
    }
  }
  return true;
}

bool BatchPoster::CommitDurably(sqlite::Database& db, ErrorText& error) {
  // FULL for this commit only: it is flushed before the call returns, so a batch file
  // that a post reported never outlives its record in the store.
  Run(syncFull_);
  const bool ok = Run(commit_) == SQLITE_DONE;
  if (!ok) error.Set({"cannot commit the batch: ", db.ErrorText()});
  Run(syncNormal_);
  return ok;
}

void BatchPoster::Post(sqlite::Database& db, RowWriter& rows, const UploadRow& request,
                       WriteResult& result) {
  struct Trim {
    BatchPoster& poster;
    ~Trim() { poster.TrimBuffers(); }
  } trim{*this};
  Batch batch = NewBatch();
  batch.sessionId = *request.sessionId;
  batch.createdAtMs = request.requestedAtMs;
  for (bool first = true;; first = false) {
    ErrorText& error = result.error;
    std::string fileName;
    bool any = false;
    bool ok = ReserveBatchId(db, batch.sessionId, any, batch.id, error);
    if (ok && Run(begin_) != SQLITE_DONE) {
      ok = false;
      error.Set({"cannot lock the store: ", db.ErrorText()});
    }
    try {
      ok = ok && (!any || Build(batch, error));
      if (ok && (!any || batch.rows == 0)) {
        // Nothing (left) to post.
        if (first) {
          ok = rows.InsertUpload(db, request, "empty", std::nullopt, error) &&
               CommitDurably(db, error);
        } else {
          Run(rollback_);
        }
        if (ok) {
          result.committed = true;
          result.error.Clear();
          return;
        }
      } else if (ok) {
        const std::string name = BatchFileName(batch.id, platform::UniqueNumber());
        const std::string temporary = TemporaryName(name);
        const std::string_view parts[] = {batch.header, batch.body};
        std::string writeError;
        ok = Record(batch, name, error) &&
             (!first || rows.InsertUpload(db, request, "posted", batch.id, error));
        if (ok) {
          fileName = name;  // from here on, a failure removes the file again
          if (!outbox_.WriteNewFile(temporary, name, parts, writeError)) {
            error.Set(writeError);
            fileName.clear();
            ok = false;
          }
        }
        // The file must have reached the folder that is the outbox now.
        if (ok && outbox_.Identity() != platform::IdentityOf(outboxPath_)) {
          error.Set("the outbox folder was removed or replaced");
          ok = false;
        }
        if (ok) WriterControl::Instance().BatchFileWrittenHook(name);
        ok = ok && CommitDurably(db, error);
      }
    } catch (...) {
      error.Set("out of memory while building the batch");
      ok = false;
    }
    if (ok) {
      if (first) result.batchId = batch.id;
      result.postedRows += batch.rows;
      continue;
    }
    if (!sqlite3_get_autocommit(db.get())) Run(rollback_);
    if (!fileName.empty()) outbox_.RemovePlainFile(fileName);
    // Keep the request itself, so that the store shows it was made and failed; not in a
    // database that SQLite found damaged, where nothing more is written.
    if (first && !db.SawDamage()) {
      ErrorText ignored;
      if (Run(begin_) == SQLITE_DONE) {
        const bool kept = rows.InsertUpload(db, request, "failed", std::nullopt, ignored) &&
                          Run(commit_) == SQLITE_DONE;
        if (!kept) Run(rollback_);
      }
    }
    result.committed = false;
    return;
  }
}

bool BatchPoster::Adopt(const std::string& name, std::int64_t nameId, ErrorText& error,
                        bool& adopted, std::string& kept) {
  adopted = false;
  std::string start;
  std::uint64_t size = 0;
  if (!outbox_.ReadPlainFileStart(name, kHeaderBytes, start, size) || size > kMaxBatchFileBytes) {
    kept = "it cannot be read (or is larger than any batch)";
    return true;
  }
  const std::size_t lineEnd = start.find('\n');
  Header header;
  if (lineEnd == std::string::npos || !ReadHeader({start.data(), lineEnd}, header) ||
      header.batchId != nameId) {
    kept = "its first line is not the header of batch " + std::to_string(nameId);
    return true;
  }
  const std::string session = std::to_string(header.sessionId);
  batchById_.BindInt(1, header.batchId);
  int rc = batchById_.Step();
  const std::string takenBy = rc == SQLITE_ROW ? batchById_.ColumnBytes(0) : std::string();
  batchById_.Reset();
  bool sessionKnown = false;
  if ((rc != SQLITE_ROW && rc != SQLITE_DONE) ||
      !Exists(
          sessionExists_, [&](auto& s) { s.BindInt(1, header.sessionId); }, sessionKnown)) {
    error.Set({"cannot check the outbox: ", db_->ErrorText()});
    return false;
  }
  if (rc == SQLITE_ROW) {
    kept = "its batch id is the store's batch " + std::to_string(header.batchId) + ", " + takenBy;
    return true;
  }
  if (!sessionKnown) {
    kept = "it names session " + session + ", which the store does not hold";
    return true;
  }
  Batch batch = NewBatch();
  batch.format = header.format;  // as it was written, by this library or one before it
  batch.id = header.batchId;
  batch.sessionId = header.sessionId;
  batch.createdAtMs = header.createdAtMs;
  if (!Build(batch, error)) return false;
  std::string content;
  const bool same = batch.rows == header.rowCount &&
                    batch.header.size() + batch.body.size() == size &&
                    outbox_.ReadPlainFile(name, kMaxBatchFileBytes, content) &&
                    content.compare(0, batch.header.size(), batch.header) == 0 &&
                    content.compare(batch.header.size(), std::string::npos, batch.body) == 0;
  if (!same) {
    kept = "it holds " + std::to_string(header.rowCount) + " rows of session " + session +
           ", and the session's unposted rows do not make it again (they make " +
           std::to_string(batch.rows) + " rows" +
           (batch.rows == header.rowCount ? ", others" : "") + ")";
    return true;
  }
  if (!Record(batch, name, error)) return false;
  adopted = true;
  return true;
}

bool BatchPoster::Recover(sqlite::Database& db, std::vector<std::string>& notes,
                          std::string& reason) {
  // The poster writes a file only while it holds the write lock; holding it here means no
  // file of another process can be between its rename and its commit.
  if (Run(begin_) != SQLITE_DONE) {
    reason = "cannot lock the store: " + db.ErrorMessage();
    return false;
  }
  std::vector<std::string> names;
  if (!outbox_.ListPlainFiles(names)) {
    Run(rollback_);
    reason = "cannot read the outbox";
    return false;
  }
  std::sort(names.begin(), names.end());
  ErrorText error;
  bool ok = true;
  std::int64_t highestId = 0;
  std::size_t keptFiles = 0;
  for (const std::string& name : names) {
    if (IsTemporaryName(name)) {
      if (outbox_.RemovePlainFile(name)) {
        notes.push_back("removed " + name + " from the outbox: a batch write that never finished");
      }
      continue;
    }
    const std::optional<std::int64_t> id = BatchIdOfName(name);
    if (!id) continue;
    highestId = std::max(highestId, *id);
    bool recorded = false;
    if (!Exists(
            batchByName_, [&](auto& s) { s.BindText(1, name); }, recorded)) {
      error.Set({"cannot check the outbox: ", db.ErrorText()});
      ok = false;
      break;
    }
    if (recorded) continue;
    bool adopted = false;
    std::string kept;
    if (!Adopt(name, *id, error, adopted, kept)) {
      ok = false;
      break;
    }
    if (adopted) {
      notes.push_back("recorded " + name +
                      " as posted: its commit was lost, and its rows are unchanged");
    } else if (++keptFiles <= kKeptNotes) {
      notes.push_back("kept " + name + " as it is: no batch of the store names it, and " + kept);
    }
  }
  if (keptFiles > kKeptNotes) {
    notes.push_back("kept " + std::to_string(keptFiles - kKeptNotes) +
                    " more batch files as they are, which no batch of the store names");
  }
  if (ok) {
    keepFileIds_.BindInt(1, highestId + 1);
    ok = keepFileIds_.Step() == SQLITE_DONE;
    keepFileIds_.Reset();
    if (!ok) error.Set({"cannot number the batches: ", db.ErrorText()});
  }
  if (ok && !CommitDurably(db, error)) ok = false;
  if (!ok) {
    if (!sqlite3_get_autocommit(db.get())) Run(rollback_);
    reason = std::string(error.view());
    return false;
  }
  return true;
}

}  // namespace gndd_store
