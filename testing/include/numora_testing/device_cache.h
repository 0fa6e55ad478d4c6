// The host's device cache as a test host needs it: answers RequestDeviceInfoCacheMsg from a
// table of phones, attached to the hub from construction to destruction. A query for a phone
// it does not know keeps the message's defaults (an empty deviceKey), as the host's cache
// leaves it, unless another phone answers for every unknown one.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "numora/host/device_info.h"
#include "numora/host/wide_text.h"

namespace numora_testing {

class DeviceCache : public BaseGetData<RequestDeviceInfoCacheMsg> {
 public:
  // What a query asked: the phone, the request tag and the message the provider was handed.
  struct Query {
    WideString deviceId;
    std::int32_t requestTag;
    const void* address;
  };

  enum class QueryLog {
    kKept,  // every query is kept, for Queries(); answering takes a lock
    kNone,  // nothing is kept and nothing locked: add every phone before the first query
  };

  explicit DeviceCache(QueryLog log = QueryLog::kKept);

  // Adds a phone, or replaces what the cache says of it.
  void Add(const WideString& deviceId, AblDeviceInfo info);
  // The phone that answers for every ID the table does not hold.
  void AnswerUnknownWith(AblDeviceInfo info);

  // The queries so far, oldest first (none with QueryLog::kNone).
  std::vector<Query> Queries() const;

  // Called on whichever thread asks.
  bool ProvideData(RequestDeviceInfoCacheMsg* message) override;

 private:
  void Answer(RequestDeviceInfoCacheMsg* message) const;

  const QueryLog log_;
  mutable std::mutex mutex_;
  std::map<WideString, AblDeviceInfo> phones_;
  std::optional<AblDeviceInfo> unknown_;
  std::vector<Query> queries_;
};

}  // namespace numora_testing
