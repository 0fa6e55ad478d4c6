// Numora, the host's usage-statistics reporter: one object per process, obtained with
// GetInstance() and never destroyed. No operation throws into the host or reports an error:
// a report that cannot be made is dropped. Reports go to the statistics library on
// short-lived worker threads, except where an operation says it runs on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "numora/detail/guarded.h"
#include "numora/host/api_export.h"
#include "numora/host/device_info.h"
#include "numora/host/handler.h"
#include "numora/host/notifications.h"
#include "numora/host/statistics_library.h"
#include "numora/host/wide_text.h"

// The host's numeric function identifiers.
enum StatisticFuncID : std::int32_t {};

class BorrowedDevInfoRecord;

class NUMORA_API Numora : public BaseHandler<NotifyDeviceChangeMsg>,
                          public BaseHandler<NotifyLoadDeviceInfoFinishMsg>,
                          public BaseHandler<StateLogInMsg> {
 public:
  // The one Numora, created by the first call; null only if it could not be allocated.
  static Numora* GetInstance();

  // A copy carries the same state but is not subscribed to the hub.
  Numora(const Numora& other);
  Numora& operator=(const Numora& other);

  // Opens the statistics library, unless it is already open.
  void Start();
  // Hands the statistics data file to the library, if it is open.
  void Stop();

  // Makes the library post its data: on a worker, or on the caller's thread.
  void ForcePostData(int value);
  void ForcePostDataProc(int value);

  // Hands the caller's handle and record to the library at once, on the caller's thread.
  // The caller keeps ownership of the record.
  void SendDeviceEvent(void* handle, void* record);

  // Function events. Texts may be null; null and empty stay distinct up to the library.
  // An empty deviceId stands for the current phone.
  void SendFunctionStatistic(const char* eventId, const char* eventCode, WideString deviceId);
  void NumoraFunc(StatisticFuncID funcId, const char* eventCode, WideString deviceId);
  void NumoraFunc(StatisticFuncID funcId, const char* eventCode, const char* extra,
                  WideString deviceId);
  // Delivers one event synchronously on the caller's thread.
  void SendStatisticFuncEventProc(const char* eventId, const char* data, const char* eventCode,
                                  const char* extra, WideString deviceId);

 protected:
  // The hub's three notifications, each handled in the room of what it becomes: a phone
  // change and a finished load in device/device_events.cpp (device reports), a login change
  // in events/event_entry_points.cpp (a function event).
  bool Handle(const NotifyDeviceChangeMsg* message) override;
  bool Handle(const NotifyLoadDeviceInfoFinishMsg* message) override;
  bool Handle(const StateLogInMsg* message) override;

 private:
  friend class NumoraForcePostDataThread;
  friend class NumoraTestAccess;

  Numora();
  ~Numora() override;
  bool Available() override;

  void SendDeviceEvent(WideString deviceId);
  std::string GetIMEIInfo(const AblDeviceInfo* info);
  WideString FormatiOSWifiMacToIMEI(WideString mac);
  int ConvertPlatform(EnumPhonePlatForm platform);

  // The device record of a phone, with its own heap copies of every text. The caller owns
  // the record and its nine texts; ReleaseOwnedDevInfoRecord frees them.
  DevInfoRecord* BuildOwnedDevInfoRecord(const AblDeviceInfo& info);
  // The same record pointing into texts held by the returned object.
  BorrowedDevInfoRecord BuildBorrowedDevInfoRecord(const AblDeviceInfo& info);

  void SendEvent(const char* data);
  void SendStatisticFuncEvent(const char* eventId, const char* data, const char* eventCode,
                              const char* extra, WideString deviceId);

  std::atomic<StatisticHandle> _hStatistic{0};
  numora::detail::Guarded<WideString> _strCurDeviceID;
  bool _bDebugOutput = false;
  // true: reported (or attempted); false: an attempt is under way on another thread.
  numora::detail::Guarded<std::map<WideString, bool>> _mapDeviceReported;

  static Numora* _pInstance;
};
