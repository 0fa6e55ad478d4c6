// Test-only access to Numora's private state and operations.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "device/dev_info_record.h"
#include "numora/host/wide_text.h"
#include "numora/numora.h"

// Static forwarders that hold no state of their own. Each acts on the Numora passed in, so the
// same calls serve the singleton, a separate instance or a copy.
class NumoraTestAccess {
 public:
  // Null until the first GetInstance() of this process.
  static Numora* Instance() { return Numora::_pInstance; }

  static StatisticHandle Handle(const Numora& n) { return n._hStatistic.load(); }
  static void SetHandle(Numora& n, StatisticHandle h) { n._hStatistic.store(h); }
  static WideString CurrentDevice(const Numora& n) { return n._strCurDeviceID.Get(); }
  static bool DebugOutput(const Numora& n) { return n._bDebugOutput; }
  // Returned by value: a test holds the map as it was at the call, and later reports do not appear
  // in it.
  static std::map<WideString, bool> Reported(const Numora& n) { return n._mapDeviceReported.Get(); }
  static bool AvailabilityFlag(const Numora& n) { return n._bAvailable; }
  static void SetAvailabilityFlag(Numora& n, bool value) { n._bAvailable = value; }
  // Asks the reporter's own method, whereas AvailabilityFlag above reads the stored flag directly.
  static bool Available(Numora& n) { return n.Available(); }

  // The three overloads pass a typed pointer, so the message's type selects the handler, as it
  // would for a direct call.
  static bool Deliver(Numora& n, const NotifyDeviceChangeMsg& m) { return n.Handle(&m); }
  static bool Deliver(Numora& n, const NotifyLoadDeviceInfoFinishMsg& m) { return n.Handle(&m); }
  static bool Deliver(Numora& n, const StateLogInMsg& m) { return n.Handle(&m); }

  static std::string GetIMEIInfo(Numora& n, const AblDeviceInfo* info) {
    return n.GetIMEIInfo(info);
  }
  // Takes a plain integer so that a test can also pass values that the enum does not name.
  static int ConvertPlatform(Numora& n, std::uint32_t platform) {
    return n.ConvertPlatform(static_cast<EnumPhonePlatForm>(platform));
  }
  static WideString FormatiOSWifiMacToIMEI(Numora& n, WideString mac) {
    return n.FormatiOSWifiMacToIMEI(std::move(mac));
  }
  static std::unique_ptr<DevInfoRecord, void (*)(DevInfoRecord*)> BuildOwned(
      Numora& n, const AblDeviceInfo& info) {
    // The record has to be given back through ReleaseOwnedDevInfoRecord. As the pointer's deleter
    // it also runs when a failed ASSERT leaves the test early.
    return {n.BuildOwnedDevInfoRecord(info), &ReleaseOwnedDevInfoRecord};
  }
  static BorrowedDevInfoRecord BuildBorrowed(Numora& n, const AblDeviceInfo& info) {
    return n.BuildBorrowedDevInfoRecord(info);
  }
  static void SendDeviceEventFor(Numora& n, WideString id) { n.SendDeviceEvent(std::move(id)); }
  static void SendEvent(Numora& n, const char* data) { n.SendEvent(data); }
  static void SendStatisticFuncEvent(Numora& n, const char* eventId, const char* data,
                                     const char* eventCode, const char* extra,
                                     WideString deviceId) {
    n.SendStatisticFuncEvent(eventId, data, eventCode, extra, std::move(deviceId));
  }

  // A second Numora, built the way the singleton is; only for tests that need one of their own.
  static Numora* NewUnregistered() { return new Numora(); }
  // Copies are made and released through here, since the destructor is private.
  static Numora* CopyOf(const Numora& n) { return new Numora(n); }
  // For instances from NewUnregistered or CopyOf, which the caller owns and must release exactly
  // once.
  static void Destroy(Numora* n) { delete n; }
};
