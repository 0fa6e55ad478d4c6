// A statistics library for tests: it keeps every call with copies of all its arguments,
// taken during the call, since callers release their texts as soon as it returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numora/host/statistics_library.h"
#include "numora/host/wide_text.h"

namespace gndd_recorder {

using Text = std::optional<std::string>;  // nullopt: the caller passed null

// A device record as it was during the call: every slot, and where the record and its
// texts were.
struct RecordedDevInfo : devinfo::Values<Text> {
  const void* address = nullptr;
  // Addresses of the text slots, in slot order.
  std::vector<const void*> textAddresses;
};

enum class CallKind { kInit, kSendInit, kSendDevInfo, kSendData, kEventCount };

struct Call {
  CallKind kind{};
  StatisticHandle handle = 0;
  std::string threadName;  // from the thread-name source, if one is set
  // Init
  std::optional<WideString> dataDir;
  int param = 0;
  Text appKey, version, channelId, language, initExtra;
  std::uint32_t tickCount = 0;
  int initReserved = 0, initLevel = 0;
  // SendInit
  int postValue = 0;
  // SendDevInfo and EventCount; nullopt when the record pointer was null
  std::optional<RecordedDevInfo> record;
  // SendData
  std::optional<WideString> dataPath;
  // EventCount
  Text eventId, data, eventCode, extra;
  int eventReserved1 = 0, eventReserved2 = 0, eventCount = 0;
};

// Forgets every call and restores the defaults.
GNDD_API void Reset();
// What Init returns from now on (1 by default).
GNDD_API void SetInitResult(StatisticHandle handle);
// A function naming the calling thread, e.g. the host framework's worker name.
GNDD_API void SetThreadNameSource(std::string (*source)());

GNDD_API std::vector<Call> Calls();
GNDD_API std::vector<Call> CallsOf(CallKind kind);
GNDD_API std::size_t CountOf(CallKind kind);
// Waits until at least `count` calls of `kind` were made; false on timeout.
GNDD_API bool WaitForCalls(CallKind kind, std::size_t count, std::chrono::milliseconds timeout);

}  // namespace gndd_recorder
