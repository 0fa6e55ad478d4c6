// The library's five functions. Each copies what it keeps before it waits, never throws,
// and reports problems to the diagnostic sink rather than to the caller.
#include <unistd.h>

#include <chrono>
#include <new>

#include "../common/unicode.h"
#include "app_key.h"
#include "data_file.h"
#include "diagnostics.h"
#include "gndd_store/diagnostics.h"
#include "numora/host/statistics_library.h"
#include "session_registry.h"

namespace {

using gndd_store::Diagnose;
using gndd_store::SessionRegistry;

// Wall-clock time, so a later call can return a smaller value after the system clock is set back.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Records `row` under the store and origin that `handle` resolves to.
template <class Row, class Fill>
int Record(const char* call, StatisticHandle handle, Fill fill) noexcept {
  // Resolving, copying and submitting can throw, and an exception leaving this noexcept function
  // would end the process.
  try {
    const auto target = SessionRegistry::Instance().Resolve(handle, NowMs());
    if (!target) {
      Diagnose(std::string(call) + ": handle " + std::to_string(handle) +
               " names no session and no store is open; the call is not recorded");
      return gndd_store::kNotRecorded;
    }
    Row row;
    // The origin comes from the resolved handle; `fill` sets only the fields that are particular
    // to the call.
    row.origin = target->origin;
    fill(row);
    // The row is moved away here and must not be read afterwards. The result alone tells whether
    // it was committed.
    const gndd_store::WriteResult result = target->store->Submit(std::move(row));
    if (result.committed) return gndd_store::kRecorded;
    Diagnose(std::string(call) + ": " + result.error);
  } catch (const std::bad_alloc&) {
    Diagnose(std::string(call) + ": out of memory; the call is not recorded");
  } catch (...) {
    Diagnose(std::string(call) + ": unexpected failure; the call is not recorded");
  }
  // Reached after a commit that did not happen or a caught exception. An unresolved handle has
  // already returned kNotRecorded, so the two outcomes stay distinct.
  return gndd_store::kStoreFailed;
}

}  // namespace

namespace gndd {

// The arguments are checked before anything is opened: first the key, then the folder, then its
// encoding. Each failure is reported and returns 0, which is therefore never a usable handle.
StatisticHandle Init(const char16_t* dataDir, int param, const char* appKey, const char* version,
                     std::uint32_t tickCount, int reserved, const char* channelId,
                     const char* language, int level, const char* extra) {
  try {
    if (const std::string problem = gndd_store::AppKeyProblem(appKey); !problem.empty()) {
      Diagnose("Init: " + problem);
      return 0;
    }
    if (dataDir == nullptr || *dataDir == u'\0') {
      Diagnose("Init: no data directory was given");
      return 0;
    }
    // The UTF-8 form is what the session is opened with and what messages show; the row keeps a
    // copy of the text as the caller passed it.
    const std::optional<std::string> nativeDir = gndd_store::Utf16ToUtf8(dataDir);
    if (!nativeDir) {
      Diagnose("Init: the data directory is not valid UTF-16");
      return 0;
    }

    gndd_store::SessionRow row;
    row.processId = ::getpid();
    row.openedAtMs = NowMs();
    row.dataDir = gndd_store::CopyText(dataDir);
    row.initParam = param;
    // The row gets the fingerprint, not the key itself.
    row.appKeyFingerprint = gndd_store::AppKeyFingerprint(appKey);
    row.version = gndd_store::CopyText(version);
    row.tickCount = tickCount;
    row.reserved = reserved;
    row.channelId = gndd_store::CopyText(channelId);
    row.language = gndd_store::CopyText(language);
    row.level = level;
    row.extra = gndd_store::CopyText(extra);

    std::string reason;
    // OpenSession takes over the row and explains a 0 handle through `reason`.
    const StatisticHandle handle =
        SessionRegistry::Instance().OpenSession(*nativeDir, std::move(row), reason);
    if (handle == 0) Diagnose("Init: " + *nativeDir + ": " + reason);
    return handle;
  } catch (const std::bad_alloc&) {
    Diagnose("Init: out of memory");
  } catch (...) {
    Diagnose("Init: unexpected failure");
  }
  return 0;
}

// Goes through the same path as a row, but as an UploadRequest, which the writer commits in a
// group of its own. `value` is only carried along in the request.
int SendInit(StatisticHandle handle, int value) {
  return Record<gndd_store::UploadRequest>("SendInit", handle,
                                           [&](auto& row) { row.value = value; });
}

// The copy is made inside `fill`, so `record` is not read when the handle resolves to nothing.
int SendDevInfo(StatisticHandle handle, const DevInfoRecord* record) {
  return Record<gndd_store::DeviceReportRow>(
      "SendDevInfo", handle, [&](auto& row) { row.record = gndd_store::CopyRecord(record); });
}

// The file is inspected on the calling thread before the row is submitted, so that work delays
// this caller and is not part of the commit.
int SendData(StatisticHandle handle, const char16_t* path) {
  return Record<gndd_store::DataFileRow>(
      "SendData", handle, [&](auto& row) { gndd_store::InspectDataFile(path, row); });
}

// The texts and the record are copied before Submit can block. The count and both reserved values
// go into the row as given, zero and negative ones included.
int EventCount(StatisticHandle handle, const char* eventId, const char* data,
               const DevInfoRecord* record, int reserved1, const char* eventCode, int reserved2,
               const char* extra, int count) {
  return Record<gndd_store::EventRow>("EventCount", handle, [&](auto& row) {
    row.eventId = gndd_store::CopyText(eventId);
    row.data = gndd_store::CopyText(data);
    row.eventCode = gndd_store::CopyText(eventCode);
    row.extra = gndd_store::CopyText(extra);
    row.record = gndd_store::CopyRecord(record);
    row.reserved1 = reserved1;
    row.reserved2 = reserved2;
    row.count = count;
  });
}

}  // namespace gndd
