// What a function event costs the host thread that sends it: the module's own work (with
// the thread start replaced by one that only keeps the worker), and the whole hand-off with
// the real thread start.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "counting_gndd/counting_gndd.h"
#include "host_framework/workers.h"
#include "numora_testing/held_thread_starts.h"
#include "support/report.h"
#include "support/reporter_host.h"
#include "support/samples.h"

namespace {

using bench::Clock;

// The literals go to both the reporter and the inline steps, so the two figures cover the same
// input: 13 and 3 bytes with their terminators.
constexpr char kEventId[] = "backup.start";
constexpr char kEventCode[] = "ok";
// A phone ID as long as an iOS UDID, so that its copy is a real one.
constexpr char16_t kDeviceId[] = u"00008110001A2B3C4D5E6F7A8B9C0D1E2F3A4B5C";

// A sample is the time of 8 calls divided by 8, so 30 ns of clock reading adds under 4 ns to it.
constexpr int kCallsPerSample = 8;  // keeps the clock's own ~30 ns out of the per-call figure
// Used both as the iteration count and as the size given to Samples, since an iteration adds one
// sample.
constexpr int kOwnWorkSamples = 20000;
constexpr int kThreadStartSamples = 10000;
// A multiple of kCallsPerSample: the inline list grows by 8 an iteration and is emptied exactly at
// 8,192, after 1,024 iterations.
constexpr std::size_t kHeldBeforeRunning = 8192;
constexpr std::size_t kLiveCap = 64;  // event threads alive before the sender waits

// The same steps written inline: a number, a name, the text copies, the device ID copy and
// the heap object that carries them.
struct InlineEvent {
  std::string name;
  // InlineHandOff fills eventId and eventCode and leaves data and extra null.
  std::unique_ptr<char[]> eventId, data, eventCode, extra;
  std::u16string deviceId;
};

// A null text gives a null copy and costs no allocation. Otherwise the length + 1 bytes include
// the terminator, so "ok" takes 3 bytes; the buffer is left uninitialised because the memcpy
// overwrites all of it.
std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  auto copy = std::make_unique_for_overwrite<char[]>(length + 1);
  std::memcpy(copy.get(), text, length + 1);
  return copy;
}

std::atomic<int> g_inlineNumber{1};

// Kept out of line so that the loop pays for a real call and the optimiser can't merge the steps
// into it. The caller owns the returned event and must delete it.
[[gnu::noinline]] InlineEvent* InlineHandOff(const char* eventId, const char* eventCode,
                                             std::u16string deviceId) {
  auto* event = new InlineEvent;
  // fetch_add returns the value before the increment, so the first name ends in 1. The prefix has
  // 21 characters, which with a six-digit number makes 27, too long for the string's inline buffer
  // and so a heap block.
  event->name = "NumoraFucEventThread-" + std::to_string(g_inlineNumber.fetch_add(1));
  event->eventId = CopyText(eventId);
  event->eventCode = CopyText(eventCode);
  // The caller has already paid for the device ID copy when it built the argument; moving hands
  // that buffer over instead of making a second copy.
  event->deviceId = std::move(deviceId);
  return event;
}

// The prefix lets one benchmark publish two sets of percentiles. The resulting counter names are
// looked up as text in Compare(), so a change here must be made there too.
void ReportPercentiles(benchmark::State& state, const bench::Samples& samples,
                       const std::string& prefix = "") {
  state.counters[prefix + "p50_ns"] = samples.Percentile(50);
  state.counters[prefix + "p99_ns"] = samples.Percentile(99);
}

void OwnWork(benchmark::State& state) {
  Numora& reporter = bench::ReporterHost::Get().reporter();
  // Room for one batch beyond the threshold, because the count is checked after a batch and not
  // after a call.
  numora_testing::HeldThreadStarts held(kHeldBeforeRunning + kCallsPerSample);
  bench::Samples samples(kOwnWorkSamples);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerSample; ++i) {
      reporter.SendFunctionStatistic(kEventId, kEventCode, std::u16string(kDeviceId));
    }
    const auto elapsed = Clock::now() - start;
    // The benchmarks here use manual time, so an iteration counts for what is set here: the mean
    // of one call, not the whole batch.
    state.SetIterationTime(bench::Seconds(elapsed) / kCallsPerSample);
    samples.Add(bench::Nanoseconds(elapsed) / kCallsPerSample);
    if (held.Held() >= kHeldBeforeRunning) held.RunAll();  // untimed: manual time
  }
  ReportPercentiles(state, samples);
}

// Follows OwnWork step by step, with the inline hand-off in place of the reporter. The events are
// kept and deleted outside the clock readings, so freeing them is not part of the figure.
void OwnWorkInline(benchmark::State& state) {
  std::vector<InlineEvent*> made;
  // Reserved up front so that push_back never reallocates inside the timed loop; clear() below
  // keeps this capacity.
  made.reserve(kHeldBeforeRunning + kCallsPerSample);
  bench::Samples samples(kOwnWorkSamples);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerSample; ++i) {
      made.push_back(InlineHandOff(kEventId, kEventCode, std::u16string(kDeviceId)));
    }
    const auto elapsed = Clock::now() - start;
    state.SetIterationTime(bench::Seconds(elapsed) / kCallsPerSample);
    samples.Add(bench::Nanoseconds(elapsed) / kCallsPerSample);
    if (made.size() >= kHeldBeforeRunning) {
      for (InlineEvent* event : made) delete event;
      made.clear();
    }
  }
  // Frees what the last partial fill left: 20,000 iterations are 19 fills of 1,024 and 544 more,
  // which leaves 4,352 events.
  for (InlineEvent* event : made) delete event;
  ReportPercentiles(state, samples);
}

std::atomic<std::size_t> g_bareLive{0};

// The reporter's hand-off and a bare detached std::thread, taken in turns so that both see
// the same machine at the same moment.
void WithThreadStart(benchmark::State& state) {
  Numora& reporter = bench::ReporterHost::Get().reporter();
  bench::Samples samples(kThreadStartSamples);
  bench::Samples bare(kThreadStartSamples);
  for (auto _ : state) {
    // Both kinds of thread must be below the cap before the clock starts, so the wait stays out of
    // the figures and neither side runs against a backlog of the other.
    while (host_framework::RunningWorkers() >= kLiveCap || g_bareLive.load() >= kLiveCap) {
      std::this_thread::yield();
    }
    const auto start = Clock::now();
    reporter.SendFunctionStatistic(kEventId, kEventCode, std::u16string(kDeviceId));
    // One reading ends the reporter's interval and begins the bare thread's, so the two lie back
    // to back.
    const auto handedOff = Clock::now();
    // Counted before the thread exists. Were it counted afterwards, a quick thread could subtract
    // first and wrap the unsigned count to a huge value, which would hold up a sender reading it.
    g_bareLive.fetch_add(1);
    std::thread([] { g_bareLive.fetch_sub(1); }).detach();
    const auto spawned = Clock::now();

    // The iteration is charged with the reporter's part alone; the bare thread's time goes into
    // its own samples.
    state.SetIterationTime(bench::Seconds(handedOff - start));
    samples.Add(bench::Nanoseconds(handedOff - start));
    bare.Add(bench::Nanoseconds(spawned - handedOff));
  }
  host_framework::WaitForWorkers(std::chrono::seconds(30));
  ReportPercentiles(state, samples);
  ReportPercentiles(state, bare, "bare_thread_");
}

BENCHMARK(OwnWork)->Name("handoff/own_work")->UseManualTime()->Iterations(kOwnWorkSamples);
BENCHMARK(OwnWorkInline)
    ->Name("handoff/own_work_inline")
    ->UseManualTime()
    ->Iterations(kOwnWorkSamples);
BENCHMARK(WithThreadStart)
    ->Name("handoff/with_thread_start")
    ->UseManualTime()
    ->Iterations(kThreadStartSamples);

// Entries refer to benchmarks and counters by text: the names must match those given to BENCHMARK
// and to ReportPercentiles, as in "bare_thread_" + "p50_ns".
void Compare() {
  using bench::Goal;
  bench::AddComparison(
      {"Hand-off, module's own work on the caller (thread start replaced), median",
       {"handoff/own_work", "p50_ns"},
       "same steps inline: number, name, 2 text copies, device ID, heap object",
       {"handoff/own_work_inline", "p50_ns"},
       "ns",
       {Goal::kFigureAtMost, 300},
       "About 1,100 instructions a call: the 27-character name built through to_string and "
       "concatenation (~330), the text copies (~330), the worker's allocation and "
       "construction, and Run()'s census lock (~130); five heap blocks in all."});
  bench::AddComparison({"Hand-off with the real thread start, median",
                        {"handoff/with_thread_start", "p50_ns"},
                        "bare detached std::thread (8 MiB stack), taken in turns",
                        {"handoff/with_thread_start", "bare_thread_p50_ns"},
                        "ns",
                        {Goal::kRatioAtMost, 1.1},
                        "The kernel's clone() and the new thread's stack; the module's own "
                        "work is about 1% of it."});
  bench::AddComparison({"Hand-off with the real thread start, p99",
                        {"handoff/with_thread_start", "p99_ns"},
                        "its own median",
                        {"handoff/with_thread_start", "p50_ns"},
                        "ns",
                        {Goal::kRatioAtMost, 3},
                        "Scheduling: the caller is preempted by the threads it starts, "
                        "most on machines with few cores."});
  bench::AddComparison({"Bare detached std::thread, p99 (for scale)",
                        {"handoff/with_thread_start", "bare_thread_p99_ns"},
                        "its own median",
                        {"handoff/with_thread_start", "bare_thread_p50_ns"},
                        "ns",
                        {},
                        "The same scheduling, without the module."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}
