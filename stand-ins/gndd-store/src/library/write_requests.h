// What a call leaves in the store, copied from the caller's arguments before the call waits
// for its commit (the caller may release its texts as soon as the call returns; see
// text_budget.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "error_text.h"
#include "gndd_store/rows.h"
#include "numora/host/statistics_library.h"

namespace gndd_store {

// Who a row belongs to: the session of a handle this process issued, or none (handle 0 or
// one it never issued), and when the call arrived.
struct Origin {
  std::optional<std::int64_t> sessionId;
  StatisticHandle handle = 0;
  std::int64_t atMs = 0;
};

// A call's row, as its table keeps it (gndd_store/rows.h); the store gives it its id and,
// once posted, its batch. An UploadRow is SendInit's: with a session it posts that
// session's unposted rows, and the store sets its outcome and batch.
using WriteRequest = std::variant<SessionRow, DeviceReportRow, EventRow, DataFileRow, UploadRow>;

template <class Row>
void SetOrigin(Row& row, const Origin& origin) {
  row.sessionId = origin.sessionId;
  row.handle = origin.handle;
  if constexpr (std::is_same_v<Row, UploadRow>) {
    row.requestedAtMs = origin.atMs;
  } else {
    row.receivedAtMs = origin.atMs;
  }
}

inline bool IsPost(const WriteRequest& request) {
  const auto* upload = std::get_if<UploadRow>(&request);
  return upload != nullptr && upload->sessionId.has_value();
}

struct WriteResult {
  bool committed = false;
  std::int64_t rowId = 0;               // the session id, for Init; not kept for other rows
  std::optional<std::int64_t> batchId;  // SendInit: the first batch it wrote, if any
  std::int64_t postedRows = 0;
  ErrorText error;  // why it was not committed
  // Not committed because the store found its database damaged and stopped writing there;
  // the call may be made again in a store opened anew.
  bool damaged = false;
};

}  // namespace gndd_store
