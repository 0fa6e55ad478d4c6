// A host process around the reporter for benchmarks: configuration in a directory of its
// own, the library opened, and a device cache that knows every phone.
#pragma once

#include <filesystem>
#include <string>

#include "numora/host/device_info.h"
#include "numora/numora.h"

namespace bench {

// A phone as the host's cache describes it: identity, model, maker, OS, serial, ABI, MAC.
AblDeviceInfo TypicalAndroidPhone();

// Answers every query with the same phone, whatever ID it names. Safe from many threads.
class PhoneCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  explicit PhoneCache(AblDeviceInfo answer) : answer_(std::move(answer)) {}
  bool ProvideData(RequestDeviceInfoCacheMsg* message) override;

 private:
  const AblDeviceInfo answer_;
};

// The process's reporter, started; created on first use and kept until the process ends.
class ReporterHost {
 public:
  static ReporterHost& Get();

  Numora& reporter() { return *reporter_; }
  // What the next events with an empty device ID are tied to; empty for none.
  void SetCurrentPhone(const std::u16string& deviceId);

  ReporterHost(const ReporterHost&) = delete;
  ReporterHost& operator=(const ReporterHost&) = delete;

 private:
  ReporterHost();
  ~ReporterHost();

  std::filesystem::path dataDir_;
  PhoneCache cache_;
  Numora* reporter_ = nullptr;
};

}  // namespace bench
