// Memory over a burst of 1,000,000 function events from 8 host threads: the resident size
// before, at its peak, and once every worker has finished. Senders pace themselves so that
// the burst never holds more than a fixed number of live workers.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "counting_gndd/counting_gndd.h"
#include "support/burst.h"
#include "support/process_stats.h"
#include "support/report.h"
#include "support/reporter_host.h"

namespace {

constexpr std::uint64_t kDefaultEvents = 1000000;
// The notes in Compare spell this number out as "8 × 32" and "the 8 senders", so a change here has
// to be carried into those texts.
constexpr int kHostThreads = 8;
// A soft limit. By the peak-live note in Compare, 8 senders that look every 32 events may pass it
// by 8 × 32 = 256, so a peak near 512 is still within the pacing.
constexpr std::size_t kLiveCap = 256;

// NUMORA_BENCH_BURST_EVENTS shortens the burst for a quick look; the table uses the default.
std::uint64_t Events() {
  const char* events = std::getenv("NUMORA_BENCH_BURST_EVENTS");
  // strtoull stops at the first character that is not a digit: 50000 is taken whole, while 1e6
  // reads as 1.
  return events != nullptr ? std::strtoull(events, nullptr, 10) : kDefaultEvents;
}

void Burst(benchmark::State& state) {
  bench::ReporterHost::Get().SetCurrentPhone(u"R58M12ABCDE");  // each worker queries it
  bench::ReporterPath path;
  const std::uint64_t events = Events();
  for (auto _ : state) {
    // The last field hands over the library's own counter, which goes up after a call has done its
    // wait, so completion is judged by calls handled rather than by events sent.
    const bench::BurstResult result =
        bench::RunBurst(path, {kHostThreads, events, kLiveCap, &counting_gndd::EventCounts});
    // SkipWithError marks the run as failed but does not leave this body, so the lines below still
    // run with whatever figures the burst returned.
    if (!result.completed) state.SkipWithError("the library did not see every event in time");
    // Pairs with UseManualTime below: the reported time is the burst's own, without the trim and
    // the memory reading that follow.
    state.SetIterationTime(result.seconds);
    state.counters["events"] = static_cast<double>(events);
    state.counters["events_per_s"] = static_cast<double>(events) / result.seconds;
    state.counters["peak_live"] = static_cast<double>(result.peakLive);
    state.counters["peak_threads"] = static_cast<double>(result.peakThreadsSeen);
    state.counters["rss_before_mib"] = result.residentBeforeMiB;
    state.counters["rss_peak_mib"] = result.peakResidentMiB;
    state.counters["rss_after_mib"] = result.residentAfterMiB;
    // What the allocator keeps for reuse, told apart from what is still in use.
    malloc_trim(0);
    // Has to follow the trim. rss_after_mib was read before it, so the gap between the two is
    // memory glibc held free, not memory in use.
    state.counters["rss_after_trim_mib"] = bench::ResidentMiB();
  }
  // Published as a counter because a comparison finds both of its sides by run name and counter
  // name, the baseline included.
  state.counters["live_cap"] = static_cast<double>(kLiveCap);
}

// One iteration is one whole burst. The counters are assigned, not added up, so a second iteration
// would overwrite the figures of the first.
BENCHMARK(Burst)->Name("burst")->UseManualTime()->Iterations(1);

// The pairs below are looked up by text: the first part must equal the name given to the
// benchmark, the second a key set in state.counters. A renamed counter has to be renamed here as
// well.
void Compare() {
  const std::string burst = "burst";
  bench::AddComparison({"Burst of 1,000,000 events: RSS after every worker finished",
                        {burst, "rss_after_mib"},
                        "RSS before the burst",
                        {burst, "rss_before_mib"},
                        "MiB",
                        {bench::Goal::kDifferenceAtMost, 4},
                        "Freed memory glibc keeps in its per-thread arenas and stack cache; "
                        "nothing stays per event."});
  // Same baseline and same 4 MiB goal as the comparison above, but read after the trim, so growth
  // here points at memory still held rather than at the allocator's spare.
  bench::AddComparison({"Burst: RSS after, once malloc_trim returned the allocator's spare",
                        {burst, "rss_after_trim_mib"},
                        "RSS before the burst",
                        {burst, "rss_before_mib"},
                        "MiB",
                        {bench::Goal::kDifferenceAtMost, 4},
                        "What is still in use: nothing per event."});
  bench::AddComparison({"Burst: peak RSS",
                        {burst, "rss_peak_mib"},
                        "RSS before the burst",
                        {burst, "rss_before_mib"},
                        "MiB",
                        {},
                        "Touched stack pages and arenas of at most the paced number of live "
                        "workers."});
  bench::AddComparison({"Burst: peak live workers",
                        {burst, "peak_live"},
                        "the senders' pacing limit",
                        {burst, "live_cap"},
                        "",
                        {},
                        "Each sender looks every 32 events and waits while this many workers "
                        "are alive, so the peak may pass it by up to 8 × 32."});
  bench::AddComparison({"Burst: peak threads of the process (sampled every 2 ms)",
                        {burst, "peak_threads"},
                        "the senders' pacing limit",
                        {burst, "live_cap"},
                        "",
                        {},
                        "Live workers, the 8 senders, and threads whose worker has finished "
                        "but which are still leaving the system's thread exit."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}
