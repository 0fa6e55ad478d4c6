// End to end into the SQLite store: function events from 8 host threads through the
// reporter, each worker returning once its row is committed, against bare threads making the
// same call into the same store. Shows whether the store or the thread per event bounds
// delivery.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "gndd_store/tuning.h"
#include "host_framework/workers.h"
#include "support/burst.h"
#include "support/report.h"
#include "support/reporter_host.h"

namespace {

// Both the size of the burst given to RunBurst and the numerator of events_per_s, so the rate
// stays right if it is changed. The text in Compare does not follow the two constants below: it
// spells out 8 host threads and a pause at 1024.
constexpr std::uint64_t kEvents = 30000;
constexpr int kHostThreads = 8;
constexpr std::size_t kLiveCap = 1024;

// Handed to RunBurst as a function pointer, so that a burst is measured against rows committed in
// the store rather than calls returned.
std::uint64_t CommittedRows() { return gndd_store::GetWriterStats().rows; }

// The body shared by both benchmarks: they differ in the path alone, so a gap between their
// figures comes from how the event is delivered, not from how it is measured.
void Report(benchmark::State& state, bench::EventPath& path) {
  bench::ReporterHost::Get();  // opens the store through Start()
  for (auto _ : state) {
    // The writer's counters run on across bursts, so they are read on both sides of this one and
    // subtracted. If rows go from 30000 to 60000 and transactions from 2000 to 3500,
    // rows_per_commit is 30000 / 1500 = 20.
    const gndd_store::WriterStats before = gndd_store::GetWriterStats();
    const bench::BurstResult result =
        bench::RunBurst(path, {kHostThreads, kEvents, kLiveCap, &CommittedRows});
    const gndd_store::WriterStats after = gndd_store::GetWriterStats();
    if (!result.completed) state.SkipWithError("not every row was committed in time");
    state.SetIterationTime(result.seconds);
    state.counters["events_per_s"] = static_cast<double>(kEvents) / result.seconds;
    state.counters["peak_live"] = static_cast<double>(result.peakLive);
    state.counters["rows_per_commit"] =
        static_cast<double>(after.rows - before.rows) /
        static_cast<double>(after.transactions - before.transactions);
  }
}

void Reporter(benchmark::State& state) {
  bench::ReporterPath path;
  Report(state, path);
}

// The threads get the stack size of the reporter's workers, which keeps the cost of a stack from
// counting as a difference between the two.
void BareThreads(benchmark::State& state) {
  bench::BareThreadPath path(host_framework::WorkerStackSize());
  Report(state, path);
}

// A whole burst is one iteration, timed by the seconds RunBurst returns. Compare finds its figures
// by these names and the counter names, so a rename has to be made there too.
BENCHMARK(Reporter)->Name("store_delivery/reporter")->UseManualTime()->Iterations(1);
BENCHMARK(BareThreads)->Name("store_delivery/bare_threads")->UseManualTime()->Iterations(1);

void Compare() {
  bench::AddComparison({"End-to-end into the store, 8 host threads: events/s",
                        {"store_delivery/reporter", "events_per_s"},
                        "bare pthread per event (worker's stack size), same store call",
                        {"store_delivery/bare_threads", "events_per_s"},
                        "/s",
                        {},
                        "The store's group commit: one commit per group of waiting workers, "
                        "led by one of them, and one wake-up for the rest."});
  bench::AddComparison({"End-to-end into the store: rows per commit",
                        {"store_delivery/reporter", "rows_per_commit"},
                        "bare threads",
                        {"store_delivery/bare_threads", "rows_per_commit"},
                        "",
                        {},
                        "Workers waiting when the leader takes its group: with a thread per "
                        "event, as many as are alive."});
  bench::AddComparison({"End-to-end into the store: peak live workers",
                        {"store_delivery/reporter", "peak_live"},
                        "bare threads",
                        {"store_delivery/bare_threads", "peak_live"},
                        "",
                        {},
                        "Rate × time a worker waits for its commit; senders pause at 1024."});
}

}  // namespace

int main(int argc, char** argv) {
  // The comparisons are registered before bench::Main takes over the run.
  Compare();
  return bench::Main(argc, argv);
}
