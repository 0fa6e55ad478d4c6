// The calls that leave one row each (SendDevInfo, SendData, EventCount): their arguments,
// read from the script, and the row each must leave, column by column and as its line in
// a batch file. A call is made once, on any thread; what it passes lives as long as it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "numora/host/statistics_library.h"
#include "statistics_library/call_script.h"
#include "statistics_library/expected.h"
#include "statistics_library/readback.h"
#include "statistics_library/store_folder.h"
#include "statistics_library/store_model.h"

namespace store_fuzz {

// Where a call with a handle is recorded: the handle's session and its store, or no session
// and the store of the library's latest Init.
struct Target {
  StatisticHandle handle = 0;
  int store = 0;
  std::optional<std::int64_t> sessionId;
};

struct ExpectedColumn {
  const char* name;
  StoredValue value;
};

class RowCall {
 public:
  const char* name() const { return name_; }
  const Target& target() const { return target_; }
  // Whether its texts are within the limit of a call, so that it must be recorded.
  bool withinLimit() const { return withinLimit_; }
  Table table() const { return table_; }
  // Every column but the id, the time and the record's id, in the order of TableColumns().
  const std::vector<ExpectedColumn>& columns() const { return columns_; }
  const char* timeColumn() const { return "received_at_ms"; }
  // The record the call passed; null when it passed none or its row has no record column.
  const RecordArg* record() const { return record_.get(); }
  RowKind kind() const { return kind_; }

  // Makes the call and returns its result.
  int Perform() const { return perform_(); }
  // The row's line in a batch file, once its id and time are known.
  nlohmann::json Line(std::int64_t id, std::int64_t at) const;

  // The columns RowCall::columns() names for `table`, in that order.
  static const std::vector<const char*>& TableColumns(Table table);

 private:
  friend RowCall ReadSendDevInfo(CallScript&, const Target&);
  friend RowCall ReadSendData(CallScript&, const StoreFolder&, const Target&);
  friend RowCall ReadEventCount(CallScript&, const Target&);

  const char* name_ = "";
  Target target_;
  bool withinLimit_ = true;
  Table table_ = Table::kEvents;
  RowKind kind_ = RowKind::kEvent;
  std::vector<ExpectedColumn> columns_;
  std::shared_ptr<RecordArg> record_;
  nlohmann::json line_;  // without id and time
  std::function<int()> perform_;
};

RowCall ReadSendDevInfo(CallScript& script, const Target& target);
RowCall ReadSendData(CallScript& script, const StoreFolder& folder, const Target& target);
RowCall ReadEventCount(CallScript& script, const Target& target);

// The record's 13 slots as the device_records table holds them.
std::vector<ExpectedColumn> RecordColumns(const RecordArg& record);

}  // namespace store_fuzz
