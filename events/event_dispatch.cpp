// Hands a function event to a worker of its own, and delivers it there.
#include <utility>

#include "common/no_throw.h"
#include "common/start_worker.h"
#include "common/worker_name.h"
#include "device/dev_info_record.h"
#include "device/device_query.h"
#include "events/func_event_thread.h"
#include "numora/host/utilities.h"
#include "numora/host/win32_api.h"
#include "numora/numora.h"

using numora::detail::MakeWorkerName;
using numora::detail::NoThrow;
using numora::detail::StartWorker;

namespace {
// How an absent text shows in the debug echo.
constexpr const char* kAbsentText = "(null)";

// Passing null for a %s is undefined, so the echo needs a real text.
const char* Printable(const char* text) { return text != nullptr ? text : kAbsentText; }
}  // namespace

// With no open library the event is dropped here, before a worker is started for it.
void Numora::SendStatisticFuncEvent(const char* eventId, const char* data, const char* eventCode,
                                    const char* extra, WideString deviceId) {
  if (_hStatistic.load() == 0) return;

  StartWorker<NumoraFucEventThread>(
      MakeWorkerName("NumoraFucEventThread-"), [&](NumoraFucEventThread& worker) {
        // The lambda refers to this call's parameters, so it must run before the call returns;
        // SetEventInfo then leaves the worker with its own copies.
        worker.SetEventInfo(this, eventId, data, eventCode, extra, std::move(deviceId));
      });
}

void Numora::SendStatisticFuncEventProc(const char* eventId, const char* data,
                                        const char* eventCode, const char* extra,
                                        WideString deviceId) {
  NoThrow("Numora::SendStatisticFuncEventProc", [&] {
    if (_bDebugOutput) {
      const std::string line =
          BaseOperation::Format("functionlog:EventID=%s;Data=%s;EventCode=%s", Printable(eventId),
                                Printable(data), Printable(eventCode));
      OutputDebugStringA(line.c_str());
    }

    // The current phone is read here, on the worker, so an event sent with an empty ID belongs to
    // the phone current at delivery, not at sending.
    const WideString phone = deviceId.empty() ? _strCurDeviceID.Get() : std::move(deviceId);
    if (phone.empty()) {
      // With no phone known the event still counts, with a null record.
      gndd::EventCount(_hStatistic.load(), eventId, data, nullptr, 0, eventCode, 0, extra, 1);
      return;
    }

    RequestDeviceInfoCacheMsg query;
    QueryDeviceInfo(query, phone, kFunctionEventRequestTag);
    // The record borrows from query.info, so query is declared first and outlives it.
    const BorrowedDevInfoRecord record = BuildBorrowedDevInfoRecord(query.info);
    gndd::EventCount(_hStatistic.load(), eventId, data, record.get(), 0, eventCode, 0, extra, 1);
  });
}
