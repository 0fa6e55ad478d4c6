// Tracking the current phone and reporting each phone's device record once.
#include <cstdint>
#include <memory>

#include "common/no_throw.h"
#include "common/start_worker.h"
#include "device/dev_info_record.h"
#include "device/device_query.h"
#include "device/device_report_thread.h"
#include "numora/host/log_helper.h"
#include "numora/numora.h"

using numora::detail::NoThrow;
using numora::detail::StartWorker;

bool Numora::Handle(const NotifyDeviceChangeMsg* message) {
  NoThrow("Numora::Handle(NotifyDeviceChangeMsg)", [&] { _strCurDeviceID.Set(message->deviceId); });
  return true;
}

bool Numora::Handle(const NotifyLoadDeviceInfoFinishMsg* message) {
  NoThrow("Numora::Handle(NotifyLoadDeviceInfoFinishMsg)", [&] {
    if (message->result != 0) return;
    // Claim the phone before reporting, so that notifications arriving on other threads at
    // the same time report it only once; the claim becomes true once the attempt is made.
    const bool claimed = _mapDeviceReported.With(
        [&](auto& reported) { return reported.try_emplace(message->deviceId, false).second; });
    if (!claimed) return;
    SendDeviceEvent(WideString(message->deviceId));
    _mapDeviceReported.With([&](auto& reported) { reported[message->deviceId] = true; });
  });
  return true;
}

// By value like the other device ID parameters; callers hand in a copy of their own.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void Numora::SendDeviceEvent(WideString deviceId) {
  const StatisticHandle handle = _hStatistic.load();
  if (handle == 0) return;

  RequestDeviceInfoCacheMsg query;
  QueryDeviceInfo(query, deviceId, kDeviceReportRequestTag);
  std::unique_ptr<DevInfoRecord, void (*)(DevInfoRecord*)> record(
      BuildOwnedDevInfoRecord(query.info), &ReleaseOwnedDevInfoRecord);
  if (record->imei[0] == '\0') {
    LogHelper::GetInstance()->WriteDebug(WIDE_TEXT("SendDeviceEvent imei is empty. deviceID:") +
                                         deviceId);
  }

  StartWorker<NumoraThread>("NumoraThread", [&](NumoraThread& worker) {
    worker._hStatHandle = handle;
    worker._pDevInfo = record.release();  // the worker's from here on
  });
}

void Numora::SendDeviceEvent(void* handle, void* record) {
  gndd::SendDevInfo(static_cast<StatisticHandle>(reinterpret_cast<std::uintptr_t>(handle)),
                    static_cast<const DevInfoRecord*>(record));
}
