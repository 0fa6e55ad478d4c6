// What only the testing build of the library offers: its knobs, counters and holds, and where
// its diagnostics go.
#include "../writer_control.h"
#include "diagnostics.h"
#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/tuning.h"
#include "group_commit.h"
#include "integrity_probe.h"

namespace gndd_store {

// The public tuning constants repeat values the library defines for itself; when one side changes
// alone, the build stops here.
static_assert(kDefaultMaxRowsPerCommit == WriterControl::kDefaultMaxRowsPerCommit);
static_assert(kMaxGroupsLedInARow == GroupCommit::kMaxGroupsInARow);
static_assert(kDefaultWholeCheckPages == kWholeCheckPagesAtFirst);

void SetMaxRowsPerCommit(std::size_t rows) { WriterControl::Instance().SetMaxRowsPerCommit(rows); }

WriterStats GetWriterStats() {
  // Totals hands over its two numbers in one call, while the other two counters are fetched
  // separately, so with writers running the four need not describe the same moment.
  const auto [transactions, rows] = WriterControl::Instance().Totals();
  const WriterControl& control = WriterControl::Instance();
  return {transactions, rows, control.GroupsLedForAnother(), control.CommitNanos()};
}

// Takes no store: like the other knobs that go through WriterControl::Instance(), it reaches
// whatever uses that instance.
void HoldWritersForTesting(bool hold) { WriterControl::Instance().SetHeld(hold); }

bool WaitForQueuedCallsForTesting(std::size_t count, std::chrono::milliseconds timeout) {
  return WriterControl::Instance().WaitForQueued(count, timeout);
}

void SetWholeCheckLimitForTesting(std::size_t pages) { SetWholeCheckLimit(pages); }

void SetBusyTimeoutForTesting(std::chrono::milliseconds timeout) {
  // The count is narrowed to int, so the timeout must fit in an int of milliseconds.
  WriterControl::Instance().SetBusyTimeoutMs(static_cast<int>(timeout.count()));
}

void SetBatchFileWrittenHookForTesting(BatchFileWrittenHook hook) {
  WriterControl::Instance().SetBatchFileWritten(hook);
}

void SetDurableCommitHookForTesting(DurableCommitHook hook) {
  WriterControl::Instance().SetDurableCommit(hook);
}

void FailPathChecksForTesting(int count) { WriterControl::Instance().FailPathChecks(count); }

void SetDiagnosticSink(DiagnosticSink sink) { RouteDiagnostics(sink); }

}  // namespace gndd_store
