/*
 * Draws one row-leaving call from the script and derives from the same values what that call must
 * leave behind. Each Read function takes its arguments under a fresh budget, then fills a RowCall
 * with the expected columns, the expected batch-file line and a closure that makes the call. The
 * closure shares ownership of the arguments, so the pointers it hands to the library stay valid
 * whenever Perform() runs. The id and the time are known only after the call, so Line() adds them
 * later.
 */
#include "statistics_library/row_calls.h"

#include "statistics_library/call_arguments.h"

namespace store_fuzz {
namespace {

StoredValue SessionValue(const Target& target) {
  return StoredValue::OptionalInteger(target.sessionId);
}

}  // namespace

// These lists are kept by hand in the same order as the columns_ lists filled in below, so a
// column added to one must go to the same place in the other. They are static, so the returned
// reference stays valid.
const std::vector<const char*>& RowCall::TableColumns(Table table) {
  static const std::vector<const char*> reports = {"session_id", "handle", "batch_id"};
  static const std::vector<const char*> events = {"session_id", "handle",  "event_id",  "data",
                                                  "event_code", "extra",   "reserved1", "reserved2",
                                                  "count",      "batch_id"};
  static const std::vector<const char*> dataFiles = {"session_id", "handle", "path",    "status",
                                                     "size",       "sha256", "batch_id"};
  switch (table) {
    case Table::kDeviceReports:
      return reports;
    case Table::kEvents:
      return events;
    default:
      return dataFiles;
  }
}

// Works on a copy, so line_ itself stays without id and time. The json object sorts its keys, so
// these two still come out in byte order when the line is dumped.
nlohmann::json RowCall::Line(std::int64_t id, std::int64_t at) const {
  nlohmann::json line = line_;
  line["id"] = id;
  line["received_at_ms"] = at;
  return line;
}

// Nine texts (slots 0 to 8) and four integers make up the 13 columns. A slot is a position in
// record.texts, not a column number: slot 1 goes to detail13, the fourth column. detail5 and
// detail5_again are each compared with a slot of their own, 4 and 5.
std::vector<ExpectedColumn> RecordColumns(const RecordArg& record) {
  const auto text = [&](int slot) { return StoredNarrow(record.texts[slot].seen()); };
  return {{"imei", text(0)},
          {"platform_code", StoredValue::Integer(record.platformCode)},
          {"reserved1", StoredValue::Integer(record.reserved1)},
          {"detail13", text(1)},
          {"detail2", text(2)},
          {"detail20", text(3)},
          {"detail5", text(4)},
          {"detail5_again", text(5)},
          {"detail4", text(6)},
          {"device_flag", StoredValue::Integer(record.deviceFlag)},
          {"spare_text", text(7)},
          {"mac_text", text(8)},
          {"reserved2", StoredValue::Integer(record.reserved2)}};
}

RowCall ReadSendDevInfo(CallScript& script, const Target& target) {
  CallBudget budget;
  auto record = std::make_shared<RecordArg>(PickRecord(script, budget));
  RowCall call;
  call.name_ = "SendDevInfo";
  call.target_ = target;
  // Asked only after the arguments are drawn, because drawing them is what charges the budget.
  call.withinLimit_ = budget.within();
  call.table_ = Table::kDeviceReports;
  call.kind_ = RowKind::kDeviceReport;
  call.columns_ = {{"session_id", SessionValue(target)},
                   {"handle", StoredValue::Integer(target.handle)},
                   {"batch_id", StoredValue::Null()}};
  call.line_ = {
      {"handle", target.handle}, {"kind", "device_report"}, {"record", RecordJson(*record)}};
  if (record->present) call.record_ = record;
  // The handle is copied because target is a reference that may be gone by the time the call is
  // made.
  call.perform_ = [record, handle = target.handle] {
    return gndd::SendDevInfo(handle, record->get());
  };
  return call;
}

RowCall ReadSendData(CallScript& script, const StoreFolder& folder, const Target& target) {
  CallBudget budget;
  auto choice = std::make_shared<PathChoice>(PickPath(script, folder, budget));
  // Read once, so that the path column and the line in the batch file are built from the same
  // value.
  const Wide path = choice->path.seen();
  RowCall call;
  call.name_ = "SendData";
  call.target_ = target;
  call.withinLimit_ = budget.within();
  call.table_ = Table::kDataFiles;
  call.kind_ = RowKind::kDataFile;
  call.columns_ = {
      {"session_id", SessionValue(target)},
      {"handle", StoredValue::Integer(target.handle)},
      {"path", StoredWide(path)},
      {"status", StoredValue::Text(choice->status)},
      {"size", StoredValue::OptionalInteger(choice->size)},
      {"sha256", choice->sha256 ? StoredValue::Text(*choice->sha256) : StoredValue::Null()},
      {"batch_id", StoredValue::Null()}};
  // A missing hash or size is written as a JSON null under its key; the key itself is never left
  // out.
  call.line_ = {{"handle", target.handle},
                {"kind", "data_file"},
                {"path", WideJson(path)},
                {"sha256", choice->sha256 ? nlohmann::json(*choice->sha256) : nullptr},
                {"size", choice->size ? nlohmann::json(*choice->size) : nullptr},
                {"status", choice->status}};
  call.perform_ = [choice, handle = target.handle] {
    return gndd::SendData(handle, choice->path.get());
  };
  return call;
}

RowCall ReadEventCount(CallScript& script, const Target& target) {
  // Kept in one block so that a single shared pointer keeps all the texts and the record alive
  // together.
  struct Arguments {
    TextArg eventId, data, eventCode, extra;
    RecordArg record;
    int reserved1 = 0, reserved2 = 0, count = 0;
  };
  CallBudget budget;
  auto args = std::make_shared<Arguments>();
  // In the order the library charges them.
  args->eventId = script.Text(budget);
  args->data = script.Text(budget);
  args->eventCode = script.Text(budget);
  args->extra = script.Text(budget);
  args->record = PickRecord(script, budget);
  // The integers take no budget, so they cannot affect the limit, but reading them in another
  // order would change what an existing script means.
  args->reserved1 = script.Int();
  args->reserved2 = script.Int();
  args->count = script.Int();

  RowCall call;
  call.name_ = "EventCount";
  call.target_ = target;
  call.withinLimit_ = budget.within();
  call.table_ = Table::kEvents;
  call.kind_ = RowKind::kEvent;
  call.columns_ = {{"session_id", SessionValue(target)},
                   {"handle", StoredValue::Integer(target.handle)},
                   {"event_id", StoredNarrow(args->eventId.seen())},
                   {"data", StoredNarrow(args->data.seen())},
                   {"event_code", StoredNarrow(args->eventCode.seen())},
                   {"extra", StoredNarrow(args->extra.seen())},
                   {"reserved1", StoredValue::Integer(args->reserved1)},
                   {"reserved2", StoredValue::Integer(args->reserved2)},
                   {"count", StoredValue::Integer(args->count)},
                   {"batch_id", StoredValue::Null()}};
  call.line_ = {{"count", args->count},
                {"data", NarrowJson(args->data.seen())},
                {"event_code", NarrowJson(args->eventCode.seen())},
                {"event_id", NarrowJson(args->eventId.seen())},
                {"extra", NarrowJson(args->extra.seen())},
                {"handle", target.handle},
                {"kind", "event"},
                {"record", RecordJson(args->record)},
                {"reserved1", args->reserved1},
                {"reserved2", args->reserved2}};
  // Points at the record inside args but shares ownership of the whole block, so record() stays
  // valid even if the closure is gone.
  if (args->record.present) call.record_ = std::shared_ptr<RecordArg>(args, &args->record);
  // The library takes these in another order than they are drawn: reserved1 stands before the
  // event code and reserved2 after it. Swapping the two integers would still compile.
  call.perform_ = [args, handle = target.handle] {
    return gndd::EventCount(handle, args->eventId.get(), args->data.get(), args->record.get(),
                            args->reserved1, args->eventCode.get(), args->reserved2,
                            args->extra.get(), args->count);
  };
  return call;
}

}  // namespace store_fuzz
