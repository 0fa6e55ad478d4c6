/*
 * Compares a store before and after a step: Mark() notes row counts, store id and last event id,
 * and Since() returns the rows gained and moves the mark forward. Both open a reader of their own
 * through Look() and drop it on return, so just the caller's mark and sessionHandle_ carry over.
 * If the store at the path is another one, the comparison starts from an empty mark. A read error
 * leaves the caller's mark as it was, so the next call compares from the same point.
 */
#include "report/store_watch.h"

#include <unistd.h>

#include <system_error>

#include "gndd_store/layout.h"

namespace numora_sim {
namespace {

using gndd_store::RowCounts;

RowCounts Difference(const RowCounts& after, const RowCounts& before) {
  return RowCounts{after.sessions - before.sessions,
                   after.deviceReports - before.deviceReports,
                   after.events - before.events,
                   after.dataFiles - before.dataFiles,
                   after.uploads - before.uploads,
                   after.batches - before.batches,
                   after.withoutSession - before.withoutSession,
                   after.unposted - before.unposted};
}

// The last `count` rows of a table read in id order.
template <class Row>
std::vector<Row> Last(std::vector<Row> rows, std::int64_t count) {
  // Stops a negative count from becoming a huge size_t below.
  if (count <= 0) return {};
  const auto keep = static_cast<std::size_t>(count);
  // With 5 rows and a count of 2 the first 3 go; with fewer rows than the count all stay.
  if (rows.size() > keep) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(keep));
  return rows;
}

}  // namespace

std::unique_ptr<gndd_store::StoreReader> StoreWatch::Look() const {
  std::error_code ec;
  if (!std::filesystem::exists(gndd_store::DatabasePath(dataDir_), ec)) return nullptr;
  std::string ignored;  // a store that is not readable (yet) reads as empty
  return gndd_store::StoreReader::Open(dataDir_, ignored);
}

StoreMark StoreWatch::Mark() {
  StoreMark mark;
  if (const auto store = Look()) {
    mark.counts = store->Counts();
    mark.storeId = store->StoreId();
    const auto events = store->EventCodeTotals(0);
    // The groups carry their own last ids, so the highest of them marks where the next look
    // starts.
    for (const auto& group : events) mark.lastEventId = std::max(mark.lastEventId, group.lastId);
  }
  return mark;
}

StoreChange StoreWatch::Since(StoreMark& before) {
  StoreChange change;
  const auto store = Look();
  if (store == nullptr) return change;
  StoreMark after;
  after.counts = store->Counts();
  after.storeId = store->StoreId();
  // Another store's id, or fewer rows than before: not the store of the mark.
  const RowCounts& was = before.counts;
  const RowCounts& now = after.counts;
  // A store id that appears where the mark had none is not a replacement: the store was created
  // since.
  change.storeReplaced = (before.storeId && after.storeId != before.storeId) ||
                         now.sessions < was.sessions || now.deviceReports < was.deviceReports ||
                         now.events < was.events || now.dataFiles < was.dataFiles ||
                         now.uploads < was.uploads || now.batches < was.batches;
  const StoreMark base = change.storeReplaced ? StoreMark{} : before;
  // Keeps the last event id from falling back to 0 when no event was gained.
  after.lastEventId = base.lastEventId;
  if (store->lastError().empty()) {
    change.gained = Difference(after.counts, base.counts);
    if (change.gained.events > 0) {
      change.events = store->EventCodeTotals(base.lastEventId);
      for (const auto& group : change.events) {
        after.lastEventId = std::max(after.lastEventId, group.lastId);
      }
    }
    if (change.gained.sessions > 0)
      change.sessions = Last(store->Sessions(), change.gained.sessions);
    if (change.gained.uploads > 0) change.uploads = Last(store->Uploads(), change.gained.uploads);
    if (change.gained.batches > 0) change.batches = Last(store->Batches(), change.gained.batches);
    if (change.gained.dataFiles > 0) {
      change.dataFiles = Last(store->DataFiles(), change.gained.dataFiles);
    }
  }
  change.readError = store->lastError();
  if (!change.readError.empty()) return change;
  for (const auto& session : change.sessions) {
    // Other processes' sessions may be among the rows, and the last match wins.
    if (session.processId == ::getpid()) sessionHandle_ = session.handle;
  }
  before = after;
  return change;
}

}  // namespace numora_sim
