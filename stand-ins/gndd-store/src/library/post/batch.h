// One batch and its file's text (gndd_store/batch_file.h), built a row at a time in the
// batch's format, 1 or 2: the rows' lines into the body, then the first line from the session.
//
// Format 2: line 1 {"kind":"batch", "format", "batch_id", "row_count", "created_at_ms",
// "session", "columns"}, then one array a row, ["device_report"|"event"|"data_file",
// values...], in that order of kinds and by row id within a kind, each row's device record as
// the number of a ["device_record", ref, slots...] line before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../../common/sqlite.h"
#include "gndd_store/batch_file.h"

namespace gndd_store {

class Batch {
 public:
  // What the batch is; set before it is built.
  std::int64_t format = kBatchFormat;
  std::int64_t id = 0;
  std::int64_t sessionId = 0;
  std::int64_t createdAtMs = 0;
  // What it holds: its rows, and the last row of each kind; 0 for none.
  std::int64_t rows = 0;
  std::int64_t lastReport = 0, lastEvent = 0, lastDataFile = 0;

  // Empties the body, for a batch built anew.
  void StartBody();
  // Whether the batch holds as many rows or bytes as a batch may.
  bool full() const;
  // Appends the row (a DeviceReportRow, EventRow or DataFileRow) that `s` selected with
  // columns::SelectFrom<Row>(), with its record's line when format 2 needs one; counts it.
  // Throws std::bad_alloc.
  template <class Row>
  void Add(const sqlite::Statement& s);
  // The first line, from the session that `session` selected with
  // columns::SelectFrom<SessionRow>(). Throws std::bad_alloc.
  void WriteHeader(const sqlite::Statement& session);

  const std::string& header() const { return header_; }
  const std::string& body() const { return body_; }
  // Lets go of a body buffer that one huge row grew far past a full batch's size.
  void TrimBuffers() noexcept;

 private:
  // The device records of a batch's last lines (format 2), kept as where their values stand
  // in the batch's body: a row whose record is one of them names its line, and a record
  // seen among more than kSize others since is written again. Allocates nothing.
  class RecentRecords {
   public:
    static constexpr std::size_t kSize = 32;
    void Clear() noexcept;
    // The ref of a line that holds `values` (hash `hash`), or 0.
    std::int64_t Find(const std::string& body, std::string_view values,
                      std::uint64_t hash) const noexcept;
    std::int64_t next() const noexcept { return lastRef_ + 1; }
    // Notes the line numbered next(), whose values are at `offset` in the body.
    std::int64_t Add(std::size_t offset, std::size_t length, std::uint64_t hash) noexcept;

   private:
    struct Entry {
      std::uint64_t hash = 0;
      std::size_t offset = 0, length = 0;
      std::int64_t ref = 0;
    };
    std::array<Entry, kSize> entries_{};
    std::size_t used_ = 0, next_ = 0;
    std::int64_t lastRef_ = 0;
  };

  // The ref of the line that holds the record at `column` of `s`, written now if no recent
  // line does.
  std::int64_t RecordRef(const sqlite::Statement& s, int column);

  // Kept from one batch to the next: posts run on whichever short-lived thread asked, and a
  // body of several MiB freed on each of them would stay behind in the allocator's per-thread
  // pools, a little more with every thread that posted.
  std::string header_, body_;
  // A record's values while the batch looks whether it holds them already; let go after a
  // post when one huge record grew it past kRecordReserve.
  static constexpr std::size_t kRecordReserve = 64 * 1024;
  std::string record_;
  RecentRecords records_;
};

}  // namespace gndd_store
