// The library's five functions. Each copies what it keeps before it waits, never throws,
// and reports problems to the diagnostic sink rather than to the caller.
#include <chrono>
#include <new>

#include "../../common/unicode.h"
#include "../../common/utf8_path.h"
#include "../../platform/files.h"
#include "app_key.h"
#include "data_file.h"
#include "diagnostics.h"
#include "gndd_store/diagnostics.h"
#include "numora/host/statistics_library.h"
#include "session_registry.h"
#include "store_settings.h"
#include "text_budget.h"

namespace {

using gndd_store::Decimal;
using gndd_store::Diagnose;
using gndd_store::SessionRegistry;
using gndd_store::TextBudget;

// Starts with a space because Record writes the limit's number directly before it. Init words its
// own message, since there it is a session that fails, not a call.
constexpr char kOverLimit[] = " bytes of text together; the call is not recorded";

// Wall-clock time, which can be set back while the process runs, so two readings need not be in
// order.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Records the row that `fill` makes (false: its texts are over the limit) under the store
// and origin that `handle` resolves to.
template <class Row, class Fill>
int Record(const char* call, StatisticHandle handle, Fill fill) noexcept {
  try {
    Row row;
    TextBudget budget;
    // Runs once, before a store is looked up, so a second attempt below submits the same row and
    // does not read the caller's pointers again.
    if (!fill(row, budget)) {
      Diagnose({call, ": the texts pass the limit of ",
                Decimal(static_cast<std::int64_t>(gndd_store::kMaxCallTextBytes)), kOverLimit});
      return gndd_store::kNotRecorded;
    }
    SessionRegistry& registry = SessionRegistry::Instance();
    // Taken once outside the loop, so that both attempts resolve the handle for the same moment.
    const std::int64_t atMs = NowMs();
    // A store that stops on damage under the call is followed by one opened anew, once:
    // the row went nowhere, and goes there.
    for (int attempt = 0;; ++attempt) {
      // Resolved anew on each attempt: after a damaged store is replaced, both the store and the
      // origin may differ, and SetOrigin must write the new origin over the old one.
      const auto target = registry.Resolve(handle, atMs);
      if (!target) {
        Diagnose({call, ": handle ", Decimal(handle),
                  " names no session and no store is open; the call is not recorded"});
        return gndd_store::kNotRecorded;
      }
      SetOrigin(row, target->origin);
      gndd_store::WriteRequest request(std::move(row));
      const gndd_store::WriteResult result = target->store->Submit(request);
      if (result.committed) return gndd_store::kRecorded;
      // The test of attempt comes before FollowDamagedStore, so a second damage does not open yet
      // another store. Damage at attempt 0 that is followed leads to attempt 1; damage at attempt
      // 1 falls through to the message and ends the loop.
      if (result.damaged && attempt == 0 && registry.FollowDamagedStore(target->store)) {
        // The request took the row's contents over; without moving them back, the next attempt
        // would submit a moved-from row.
        row = std::get<Row>(std::move(request));
        continue;
      }
      Diagnose({call, ": ", result.error.view()});
      break;
    }
  } catch (const std::bad_alloc&) {
    Diagnose({call, ": out of memory; the call is not recorded"});
  } catch (...) {
    Diagnose({call, ": unexpected failure; the call is not recorded"});
  }
  // Reached after a failed submit and from both handlers, so this result also covers running out
  // of memory before any store was chosen.
  return gndd_store::kStoreFailed;
}

}  // namespace

namespace gndd {

StatisticHandle Init(const WideChar* dataDir, int param, const char* appKey, const char* version,
                     std::uint32_t tickCount, int reserved, const char* channelId,
                     const char* language, int level, const char* extra) {
  try {
    // Checked before anything is copied, so the fingerprint further down is made only from a key
    // that passed.
    if (const std::string problem = gndd_store::AppKeyProblem(appKey); !problem.empty()) {
      Diagnose({"Init: ", problem});
      return 0;
    }
    gndd_store::SessionRow row;
    TextBudget budget;
    // One budget serves all five texts, so the limit holds for their sum; the chain stops at the
    // first text that does not fit.
    if (!budget.Copy(dataDir, row.dataDir) || !budget.Copy(version, row.version) ||
        !budget.Copy(channelId, row.channelId) || !budget.Copy(language, row.language) ||
        !budget.Copy(extra, row.extra)) {
      Diagnose({"Init: the texts pass the limit of ",
                Decimal(static_cast<std::int64_t>(gndd_store::kMaxCallTextBytes)),
                " bytes of text together"});
      return 0;
    }
    if (!row.dataDir || row.dataDir->empty()) {
      Diagnose("Init: no data directory was given");
      return 0;
    }
    // The row keeps the UTF-16 text as given; this UTF-8 form serves the path and the messages.
    const std::optional<std::string> nativeDir = gndd_store::Utf16ToUtf8(*row.dataDir);
    if (!nativeDir) {
      Diagnose("Init: the data directory is not valid UTF-16");
      return 0;
    }

    row.processId = gndd_store::platform::CurrentProcessId();
    row.openedAtMs = NowMs();
    row.initParam = param;
    // The row carries the fingerprint, not the key itself.
    row.appKeyFingerprint = gndd_store::AppKeyFingerprint(appKey);
    row.tickCount = tickCount;
    row.reserved = reserved;
    row.level = level;

    std::string problem;
    // Read before the row is moved into OpenSession. A missing extra counts as an empty one, and a
    // problem is only reported: Init goes on with the settings returned.
    const gndd_store::StoreSettings settings =
        gndd_store::ReadStoreSettings(row.extra.value_or(std::string()), problem);
    if (!problem.empty()) Diagnose({"Init: ", problem});

    // A store, once open, is used until the process ends.
    gndd_store::platform::KeepLibraryLoaded();
    std::string reason;
    const StatisticHandle handle = SessionRegistry::Instance().OpenSession(
        gndd_store::PathFromUtf8(*nativeDir), std::move(row), settings.budgetBytes, reason);
    // nativeDir is a string of its own, so it is still usable here although the row has been moved
    // away. A handle of 0 means that no session was opened.
    if (handle == 0) Diagnose({"Init: ", *nativeDir, ": ", reason});
    return handle;
  } catch (const std::bad_alloc&) {
    Diagnose("Init: out of memory");
  } catch (...) {
    Diagnose("Init: unexpected failure");
  }
  return 0;
}

int SendInit(StatisticHandle handle, int value) {
  // Copies no text, so the filling cannot fail on the limit.
  return Record<gndd_store::UploadRow>("SendInit", handle, [&](auto& row, TextBudget&) {
    row.value = value;
    return true;
  });
}

int SendDevInfo(StatisticHandle handle, const DevInfoRecord* record) {
  return Record<gndd_store::DeviceReportRow>(
      "SendDevInfo", handle,
      [&](auto& row, TextBudget& budget) { return budget.Copy(record, row.record); });
}

int SendData(StatisticHandle handle, const WideChar* path) {
  return Record<gndd_store::DataFileRow>("SendData", handle, [&](auto& row, TextBudget& budget) {
    if (!budget.Copy(path, row.path)) return false;
    // Needs the copied path, so it comes after Copy. As part of the filling it runs before the
    // store is resolved, and only once even when the row is submitted twice.
    gndd_store::InspectDataFile(row);
    return true;
  });
}

int EventCount(StatisticHandle handle, const char* eventId, const char* data,
               const DevInfoRecord* record, int reserved1, const char* eventCode, int reserved2,
               const char* extra, int count) {
  // The numbers take nothing from the budget; the four texts and the device record share it. When
  // one does not fit, the partly filled row is dropped whole and nothing is submitted.
  return Record<gndd_store::EventRow>("EventCount", handle, [&](auto& row, TextBudget& budget) {
    row.reserved1 = reserved1;
    row.reserved2 = reserved2;
    row.count = count;
    return budget.Copy(eventId, row.eventId) && budget.Copy(data, row.data) &&
           budget.Copy(eventCode, row.eventCode) && budget.Copy(extra, row.extra) &&
           budget.Copy(record, row.record);
  });
}

}  // namespace gndd
