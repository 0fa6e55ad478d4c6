// Upload batches: SendInit turns a session's unposted rows into NDJSON files in the outbox,
// at most kMaxBatchRows rows and about kMaxBatchBytes to a file (gndd_store/limits.h), and
// marks the rows posted. Each batch is one transaction: the file is complete on disk (flushed,
// renamed, folder flushed) before the transaction commits, and the commit is flushed too, so a
// batch that was reported posted survives even a power loss.
//
// A batch's id is taken from the store (batch_numbering) in a commit of its own before its
// file is written, so that no two batch files ever carry one id, whichever process dies where.
//
// A file whose commit was lost (the process died, or the machine lost power, between the two)
// is found when the store is next opened. When the session's unposted rows make exactly that
// file again, the batch is recorded as it was meant to be; otherwise the file is kept as it is
// (a diagnostic says why) and its rows stay unposted. Either way the file is never removed or
// rewritten, and no later batch takes its id.
//
// Batch file (format 2, gndd_store/batch_file.h): line 1 {"kind":"batch", "format", "batch_id",
// "row_count", "created_at_ms", "session", "columns"}, then one array a row,
// ["device_report"|"event"|"data_file", values...], in that order of kinds and by row id
// within a kind, each row's device record as the number of a ["device_record", ref, slots...]
// line before it. A batch found at open is rebuilt in its own format, 1 or 2.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../../common/sqlite.h"
#include "../../platform/files.h"
#include "../error_text.h"
#include "../record/row_writer.h"
#include "../write_requests.h"
#include "gndd_store/batch_file.h"

namespace gndd_store {

class BatchPoster {
 public:
  // `outbox` and `outboxPath` name the same folder; the folder is written through the
  // handle, and the path tells whether it is still the outbox.
  BatchPoster(const platform::Directory& outbox, std::string outboxPath)
      : outbox_(outbox), outboxPath_(std::move(outboxPath)) {}

  bool Prepare(const sqlite::Database& db, std::string& reason);
  // Posts every unposted row of the request's session and records the request in the first
  // batch's transaction ("posted", or "empty" when there was nothing). When the first batch
  // fails, the request is recorded as "failed" and the rows stay unposted; when a later one
  // fails, the batches before it stay posted and the call fails. Throws std::bad_alloc.
  void Post(sqlite::Database& db, RowWriter& rows, const UploadRow& request, WriteResult& result);
  // At open, under the write lock: removes the store's own temporaries, looks at batch
  // files that no batch names (see above), and keeps every id a file carries from being
  // taken. What it did goes to `notes`.
  bool Recover(sqlite::Database& db, std::vector<std::string>& notes, std::string& reason);

 private:
  // Built in the poster's own buffers (below), one batch at a time.
  struct Batch {
    Batch(std::string& headerBuffer, std::string& bodyBuffer)
        : header(headerBuffer), body(bodyBuffer) {}
    std::int64_t format = kBatchFormat;
    std::int64_t id = 0;
    std::int64_t sessionId = 0;
    std::int64_t createdAtMs = 0;
    std::int64_t rows = 0;
    // The last row of each kind that the batch holds; 0 for none.
    std::int64_t lastReport = 0, lastEvent = 0, lastDataFile = 0;
    std::string& header;
    std::string& body;
  };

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

  Batch NewBatch();
  // Appends the row that `s` selected, in the batch's format.
  template <class Row>
  void AddRow(Batch& batch, const sqlite::Statement& s);
  // Lets go of a body buffer that one huge row grew far past a full batch's size.
  void TrimBuffers() noexcept;
  bool Build(Batch& batch, ErrorText& error);
  bool BuildHeader(Batch& batch, ErrorText& error);
  bool Record(const Batch& batch, const std::string& fileName, ErrorText& error);
  // In a commit of its own: whether the session has rows to post, and if so an id for
  // their batch that nothing else will get.
  bool ReserveBatchId(sqlite::Database& db, std::int64_t sessionId, bool& any, std::int64_t& id,
                      ErrorText& error);
  bool CommitDurably(sqlite::Database& db, ErrorText& error);
  // Whether the file `name` in the outbox is a batch that lost its commit and can be
  // recorded now; `adopted` when it was, else `kept` says why not. False on SQLite's errors.
  bool Adopt(const std::string& name, std::int64_t nameId, ErrorText& error, bool& adopted,
             std::string& kept);

  const platform::Directory& outbox_;
  const std::string outboxPath_;
  const sqlite::Database* db_ = nullptr;
  // Where batches are built, kept from one post to the next: posts run on whichever short-lived
  // thread asked, and a body of several MiB freed on each of them would stay behind in the
  // allocator's per-thread pools, a little more with every thread that posted.
  std::string header_, body_;
  // A record's values while the batch looks whether it holds them already; let go after a
  // post when one huge record grew it past kRecordReserve.
  static constexpr std::size_t kRecordReserve = 64 * 1024;
  std::string record_;
  RecentRecords records_;
  sqlite::Statement begin_, commit_, rollback_, syncFull_, syncNormal_, reserveBatchId_,
      anyUnposted_, keepFileIds_, insertBatch_, markReports_, markEvents_, markDataFiles_, session_,
      reports_, events_, dataFiles_, batchByName_, batchById_, sessionExists_;
};

}  // namespace gndd_store
