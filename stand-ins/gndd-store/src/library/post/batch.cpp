/*
 * Builds one batch in memory, with the body and the header in separate buffers because the header
 * states the row count. StartBody resets the state, Add appends rows and counts them, and
 * WriteHeader comes after the last Add. Format 1 writes each row as an object. Otherwise rows are
 * arrays, and a device record gets a line of its own that later rows refer to by number while it
 * is still among the recent ones.
 */
#include "batch.h"

#include <algorithm>
#include <type_traits>

#include "../../common/row_columns.h"
#include "gndd_store/limits.h"
#include "json_line.h"
#include "row_lines.h"

namespace gndd_store {
namespace {

// A full batch's body: the limit, and the line of the row that passes it (most rows are well
// under 64 KiB). Reserved once, so that building never grows the buffer step by step.
constexpr std::size_t kBodyReserve = kMaxBatchBytes + 64 * 1024;

// Only narrows the search in Find, which compares the bytes as well, so a collision does no harm.
// The cast keeps bytes from 0x80 up from being sign-extended.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  }
  return hash;
}

}  // namespace

// The records must be cleared along with the body, since their entries are offsets into it.
// Clearing the body keeps its capacity for the next batch.
void Batch::StartBody() {
  if (body_.capacity() < kBodyReserve) body_.reserve(kBodyReserve);
  rows = 0;
  lastReport = lastEvent = lastDataFile = 0;
  body_.clear();
  records_.Clear();
}

// Looks at what has been appended already, so the row that crosses the byte limit stays in the
// batch whole. The header is not counted.
bool Batch::full() const {
  return rows >= static_cast<std::int64_t>(kMaxBatchRows) || body_.size() >= kMaxBatchBytes;
}

// Swaps with an empty string because clear() would keep the memory. This can discard the body, so
// call it only when the body is no longer needed.
void Batch::TrimBuffers() noexcept {
  if (body_.capacity() > 2 * kBodyReserve) std::string().swap(body_);
  if (record_.capacity() > kRecordReserve) std::string().swap(record_);
}

void Batch::RecentRecords::Clear() noexcept {
  used_ = next_ = 0;
  lastRef_ = 0;
}

// Returns 0 when nothing matches; real references start at 1.
std::int64_t Batch::RecentRecords::Find(const std::string& body, std::string_view values,
                                        std::uint64_t hash) const noexcept {
  for (std::size_t i = 0; i < used_; ++i) {
    const Entry& e = entries_[i];
    if (e.hash == hash && body.compare(e.offset, e.length, values) == 0) return e.ref;
  }
  return 0;
}

// A ring that overwrites its oldest entry. With four slots, say, the fourth Add wraps next_ to 0
// and sets used_ to 4; the fifth replaces slot 0 and used_ stays 4. A record pushed out is simply
// written again under a new number.
std::int64_t Batch::RecentRecords::Add(std::size_t offset, std::size_t length,
                                       std::uint64_t hash) noexcept {
  entries_[next_] = Entry{hash, offset, length, ++lastRef_};
  next_ = (next_ + 1) % entries_.size();
  used_ = std::max(used_, next_ == 0 ? entries_.size() : next_);
  return lastRef_;
}

std::int64_t Batch::RecordRef(const sqlite::Statement& s, int column) {
  // The record's values, "[...]"; a line of the batch that holds them already is named.
  record_.clear();
  JsonLine(record_).RecordValues(s, column);
  const std::string_view values = std::string_view(record_).substr(1);
  const std::uint64_t hash = Fnv1a(values);
  std::int64_t ref = records_.Find(body_, values, hash);
  if (ref == 0) {
    // The number is written before Add assigns it, so next() must return exactly what Add will
    // hand out.
    ref = records_.next();
    JsonLine(body_).BeginArray().Element().String("device_record").Element().Int(ref);
    body_ += ',';
    // Taken after the comma, so that the entry covers the values alone, as Find compares them.
    const std::size_t offset = body_.size();
    body_ += values;
    body_ += '\n';
    records_.Add(offset, values.size(), hash);
  }
  return ref;
}

template <class Row>
void Batch::Add(const sqlite::Statement& s) {
  if (format == 1) {
    JsonLine line(body_);
    RowObject<Row>(line, s);
    line.EndLine();
  } else {
    std::int64_t ref = 0;
    constexpr int kRecord = RecordColumn<Row>();
    if constexpr (kRecord >= 0) {
      // Runs before the row's own line is begun, because it may append a record line, which has to
      // stand ahead of the row naming it. A null record leaves the reference at 0.
      if (!s.IsNull(kRecord)) ref = RecordRef(s, kRecord);
    }
    JsonLine line(body_);
    RowArray<Row>(line, s, ref);
    line.EndLine();
  }
  std::int64_t& last = std::is_same_v<Row, DeviceReportRow> ? lastReport
                       : std::is_same_v<Row, EventRow>      ? lastEvent
                                                            : lastDataFile;
  // Column 0 is the row id. Rows of a kind arrive in id order, so this ends as the highest id
  // included. Record lines do not count as rows.
  last = s.ColumnInt(0);
  ++rows;
}

// The template is defined in this source file, so each row type used elsewhere needs a line here.
// A new type would also need its own branch in the choice of `last`, which otherwise falls through
// to lastDataFile.
template void Batch::Add<DeviceReportRow>(const sqlite::Statement& s);
template void Batch::Add<EventRow>(const sqlite::Statement& s);
template void Batch::Add<DataFileRow>(const sqlite::Statement& s);

// Keys are written in alphabetical order, in the nested columns object too.
void Batch::WriteHeader(const sqlite::Statement& session) {
  header_.clear();
  JsonLine line(header_);
  line.BeginObject();
  line.Key("batch_id").Int(id);
  if (format == kBatchFormat) {
    line.Key("columns").BeginObject();
    ColumnNames<DataFileRow>(line.Key("data_file"));
    line.Key("device_record").RecordSlotNames("ref");
    ColumnNames<DeviceReportRow>(line.Key("device_report"));
    ColumnNames<EventRow>(line.Key("event"));
    line.EndObject();
  }
  line.Key("created_at_ms").Int(createdAtMs);
  if (format == kBatchFormat) line.Key("format").Int(kBatchFormat);
  line.Key("kind").String("batch");
  line.Key("row_count").Int(rows);
  line.Key("session");
  RowObject<SessionRow>(line, session);
  line.EndObject().EndLine();
}

}  // namespace gndd_store
