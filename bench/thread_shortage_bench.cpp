// What a function event costs its caller while the system refuses every thread: the worker
// then runs on the caller, and only the first refusal of each shortage window waits for
// retries. Baseline: the same events with a thread start that runs each worker on the
// caller at once (its inline cost).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "counting_gndd/counting_gndd.h"
#include "host_framework/testing.h"
#include "support/report.h"
#include "support/reporter_host.h"
#include "support/samples.h"

namespace {

using bench::Clock;

// Serves both as the fixed iteration count and as the expected number of events in the loss
// counter, so the two must stay equal.
constexpr int kEvents = 20000;
constexpr char kEventId[] = "backup.start";
constexpr char kEventCode[] = "ok";
constexpr char16_t kDeviceId[] = u"R58M12ABCDE";

// Returning false tells the framework that no thread could be started; the entry is not called
// here.
bool Refuse(void (*)(void*), void*) { return false; }

// The worker has already finished when this returns true, so the framework sees a successful
// start.
bool RunAtOnce(void (*entry)(void*), void* arg) {
  entry(arg);
  return true;
}

// Shared body of both benchmarks, which differ only in the thread start they install. Each event
// is timed singly, for the mean through manual time and for the percentiles through the samples.
void Events(benchmark::State& state, host_framework::NativeThreadStart start) {
  // Fetched before the replacement start is installed, so creating the reporter is neither timed
  // nor subject to refusals.
  Numora& reporter = bench::ReporterHost::Get().reporter();
  const std::uint64_t before = counting_gndd::EventCounts();
  host_framework::SetNativeThreadStartForTesting(start);
  bench::Samples samples(kEvents);
  const auto first = Clock::now();
  for (auto _ : state) {
    const auto begin = Clock::now();
    reporter.SendFunctionStatistic(kEventId, kEventCode, std::u16string(kDeviceId));
    // Read before the bookkeeping below, which therefore stays out of the per-event time.
    const auto elapsed = Clock::now() - begin;
    state.SetIterationTime(bench::Seconds(elapsed));
    samples.Add(bench::Nanoseconds(elapsed));
  }
  // Spans the whole loop, so unlike the per-event times it includes the clock reads and the
  // recording of samples.
  const auto total = Clock::now() - first;
  host_framework::SetNativeThreadStartForTesting(nullptr);
  state.counters["p50_ns"] = samples.Percentile(50);
  // Index 19799 of 20,000 sorted samples leaves 200 above it, so a few long retry waits do not
  // show here.
  state.counters["p99_ns"] = samples.Percentile(99);
  state.counters["total_ns"] = bench::Nanoseconds(total);
  // Every event reached the library, on the caller's thread, before its call returned.
  state.counters["lost"] =
      static_cast<double>(kEvents) - static_cast<double>(counting_gndd::EventCounts() - before);
}

void Refused(benchmark::State& state) { Events(state, &Refuse); }
void Inline(benchmark::State& state) { Events(state, &RunAtOnce); }

// Manual time makes the library use the durations the loop reports instead of its own clock.
BENCHMARK(Inline)->Name("shortage/inline")->UseManualTime()->Iterations(kEvents);
BENCHMARK(Refused)->Name("shortage/refused")->UseManualTime()->Iterations(kEvents);

void Compare() {
  using bench::Goal;
  // No counter is named, so both sides use the default, time per iteration. A single 21 ms wait
  // spread over 20,000 events adds about 1,050 ns to this mean.
  bench::AddComparison({"Function event while every thread is refused, mean",
                        {"shortage/refused"},
                        "the same event run on the caller at once",
                        {"shortage/inline"},
                        "ns",
                        {Goal::kRatioAtMost, 1.5},
                        "One retry sequence (about 21 ms) per 250 ms shortage window; every "
                        "other event asks for a thread once and runs on its caller."});
  // The median leaves the rare waits out and shows the ordinary refused event, hence a tighter
  // ratio than for the mean.
  bench::AddComparison({"Function event while every thread is refused, median",
                        {"shortage/refused", "p50_ns"},
                        "the same event run on the caller at once",
                        {"shortage/inline", "p50_ns"},
                        "ns",
                        {Goal::kRatioAtMost, 1.2},
                        "The refused start and the fallback's checks; the baseline's start "
                        "also names the caller's thread (a system call), so it costs more."});
  bench::AddComparison({"20,000 events while every thread is refused, in all",
                        {"shortage/refused", "total_ns"},
                        "the same events run on the caller at once",
                        {"shortage/inline", "total_ns"},
                        "ns",
                        {Goal::kRatioAtMost, 1.5},
                        "As the mean; before the shortage window, each event waited 21 ms "
                        "(about 420 s for these events)."});
  // The target bounds the figure itself, not a ratio, since a baseline of zero lost events could
  // not serve as a divisor.
  bench::AddComparison({"Events lost while every thread is refused",
                        {"shortage/refused", "lost"},
                        "with a thread start that runs each at once",
                        {"shortage/inline", "lost"},
                        "",
                        {Goal::kFigureAtMost, 0},
                        "None may be: a worker without a thread runs on its caller."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}
