// A small host for the module's tests: a device cache answering from a table, and helpers
// that wait for workers instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gndd_recorder/recorder.h"
#include "numora/host/device_info.h"
#include "numora/host/wide_text.h"
#include "numora_test_access.h"

inline constexpr std::chrono::seconds kWorkerTimeout{30};

// Answers device queries from a table of phones; remembers every query it saw.
class DeviceCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  struct Query {
    WideString deviceId;
    std::int32_t requestTag;
    const void* address;
  };

  void Add(const WideString& deviceId, AblDeviceInfo info);
  std::vector<Query> Queries() const;

  bool ProvideData(RequestDeviceInfoCacheMsg* message) override;

 private:
  mutable std::mutex mutex_;
  std::map<WideString, AblDeviceInfo> phones_;
  std::vector<Query> queries_;
};

// An answered device record with the details a report carries.
AblDeviceInfo MakeAndroid(const WideString& imei);
AblDeviceInfo MakeIphone(const WideString& udid);

// The reporter of this process with its handle set as if Start() had opened the library.
Numora& ReporterWithHandle(StatisticHandle handle);
// Hand a notification straight to the reporter's handler and return what it answered.
bool DeliverDeviceChange(const WideString& deviceId);
bool DeliverLoadFinished(const WideString& deviceId, std::int32_t result = 0);

// Resets the recorder and names recorded calls by the framework's worker names.
void ResetRecorder(StatisticHandle initResult = 1);

// True when `name` is `prefix` followed directly by a decimal number.
bool IsNumberedName(const std::string& name, const std::string& prefix);

// Waits until every worker the framework started has finished; fails the test otherwise.
void WaitForWorkersOrFail();

// Skips the test unless this process has not created its Numora yet.
#define REQUIRE_FRESH_PROCESS()                                           \
  do {                                                                    \
    if (NumoraTestAccess::Instance() != nullptr)                          \
      GTEST_SKIP() << "needs a process of its own: run it through ctest"; \
  } while (false)
