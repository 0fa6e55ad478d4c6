// A host process around the reporter for benchmarks: configuration in a directory of its
// own, the library opened, and a device cache that knows every phone.
#pragma once

#include <memory>
#include <string>

#include "numora/host/device_info.h"
#include "numora/numora.h"
#include "numora_testing/device_cache.h"
#include "numora_testing/temp_dir.h"

namespace bench {

// A phone as the host's cache describes it: identity, model, maker, OS, serial, ABI, MAC.
AblDeviceInfo TypicalAndroidPhone();

// A device cache, attached to the hub while it lives, that answers every query with
// TypicalAndroidPhone(), whatever ID it names, and keeps nothing of it: no lock, safe from
// many threads.
std::unique_ptr<numora_testing::DeviceCache> NewTypicalPhoneCache();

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

  numora_testing::TempDir dataDir_;
  std::unique_ptr<numora_testing::DeviceCache> cache_;
  Numora* reporter_ = nullptr;
};

}  // namespace bench
