// End to end: N function events from 1 and from 8 host threads, until the statistics library
// has returned from all N calls, with a library call that returns at once and one that takes
// about 1 ms. Baselines: bare detached threads making the same library call, with
// std::thread's default 8 MiB stack and with the worker's stack size; where workers overlap
// also with other stack sizes. Within a configuration the paths take turns, so that each
// sees the machine in the same state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "counting_gndd/counting_gndd.h"
#include "host_framework/workers.h"
#include "support/burst.h"
#include "support/report.h"
#include "support/reporter_host.h"

namespace {

constexpr std::uint64_t kEvents = 30000;
constexpr int kRounds = 3;
// All paths run under the same pacing limit, so their peaks can be compared.
constexpr std::size_t kLiveCap = 1024;
constexpr char16_t kCurrentPhone[] = u"R58M12ABCDE";
// Registration and Compare both loop over this list and the next, which keeps run names and
// comparisons in step. The texts from Hosts and Call, and the fixed "delivery/8/1000" in Compare,
// know just the present values, so a new entry needs changes there too.
constexpr int kHostThreads[] = {1, 8};
constexpr int kCallMicros[] = {0, 1000};
// Extra baselines for the runs where several hosts meet a slow library; Paths adds them to the
// worker's own stack size.
constexpr int kOverlapStackKib[] = {64, 128, 1024};

// Appending piece by piece: g++ 12 warns falsely (-Wrestrict) on chains of + at -O3.
std::string Join(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) joined.append(part);
  return joined;
}

// The tail of a run's name: 8 hosts and 1000 µs give "/8/1000", and so "delivery/8/1000".
std::string Config(int hosts, int callUs) {
  return Join({"/", std::to_string(hosts), "/", std::to_string(callUs)});
}

// Part of counter names as well as of labels, so it must round the size as Paths does: whole KiB,
// by integer division.
std::string WorkerStackKib() { return std::to_string(host_framework::WorkerStackSize() / 1024); }

// Holds a maker rather than a path, so that each burst gets a new object and none carries state
// over from an earlier round.
struct Path {
  std::string name;  // prefix of its counters
  std::function<std::unique_ptr<bench::EventPath>()> make;
};

// Gives three paths where the call is instant or there is one host thread, and six for 8 hosts
// with a 1 ms call: the reporter, std::thread, the worker's stack size and the three overlap
// sizes.
std::vector<Path> Paths(int hosts, int callUs) {
  std::vector<Path> paths = {
      {"reporter", [] { return std::make_unique<bench::ReporterPath>(); }},
      {"std_thread", [] { return std::make_unique<bench::BareThreadPath>(); }},
  };
  std::vector<int> stackKibs = {static_cast<int>(host_framework::WorkerStackSize() / 1024)};
  if (callUs > 0 && hosts > 1) {
    stackKibs.insert(stackKibs.end(), std::begin(kOverlapStackKib), std::end(kOverlapStackKib));
  }
  for (const int kib : stackKibs) {
    // kib is captured by value because the maker is called long after this loop has ended.
    paths.push_back({Join({"pthread_", std::to_string(kib), "k"}), [kib] {
                       return std::make_unique<bench::BareThreadPath>(
                           static_cast<std::size_t>(kib) * 1024);
                     }});
  }
  return paths;
}

// Sorts its own copy, so the caller's rounds keep their order. Needs at least one value. With
// three rounds of 30, 10 and 20 it returns index 1 of the sorted list, 20; an even count would
// give the upper of the two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The paths take turns, round after round, so that each sees the machine as the others do;
// each figure is the median of its rounds.
void Delivery(benchmark::State& state, int hosts, int callUs) {
  bench::ReporterHost::Get().SetCurrentPhone(kCurrentPhone);  // each worker queries it
  // A process-wide setting of the library, so it has to be in place before the first burst and is
  // put back to zero after the loop. Otherwise the next benchmark would run with this
  // configuration's wait.
  counting_gndd::SetCallDuration(std::chrono::microseconds(callUs));
  const bench::BurstOptions options{hosts, kEvents, kLiveCap, &counting_gndd::EventCounts};
  const std::vector<Path> paths = Paths(hosts, callUs);
  std::map<std::string, std::vector<double>> figures;
  double seconds = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (const Path& path : paths) {
        const auto events = path.make();
        const bench::BurstResult result = bench::RunBurst(*events, options);
        if (!result.completed) state.SkipWithError("the library did not see every event");
        // Only the reporter's bursts make up the benchmark's own time; the baselines show up as
        // counters alone.
        if (path.name == "reporter") seconds += result.seconds;
        // The key is the path's name plus a suffix, and the rounds collect under it: 30000 events
        // in 0.5 s add 60000 to the list.
        figures[path.name + "_events_per_s"].push_back(static_cast<double>(kEvents) /
                                                       result.seconds);
        figures[path.name + "_peak_live"].push_back(static_cast<double>(result.peakLive));
        figures[path.name + "_peak_threads"].push_back(static_cast<double>(result.peakThreadsSeen));
        // Measured from the level just before this burst, so memory still held from an earlier
        // path's turn is not counted as this one's growth.
        figures[path.name + "_rss_growth_mib"].push_back(result.peakResidentMiB -
                                                         result.residentBeforeMiB);
      }
    }
    // The mean over the rounds, unlike the counters, which are medians: 0.3, 0.4 and 0.5 s give
    // 0.4 s. The sum is not cleared between iterations, so this holds for the single iteration
    // that RegisterConfig asks for.
    state.SetIterationTime(seconds / kRounds);
  }
  counting_gndd::SetCallDuration(std::chrono::microseconds(0));
  for (const auto& [name, values] : figures) state.counters[name] = Median(values);
}

// Copies both values into the lambda, since the benchmark runs after this function has returned.
void RegisterConfig(int hosts, int callUs) {
  benchmark::RegisterBenchmark(Join({"delivery", Config(hosts, callUs)}).c_str(),
                               [=](benchmark::State& state) { Delivery(state, hosts, callUs); })
      ->UseManualTime()
      ->Iterations(1);
}

// How deep into its stack the worker is when it calls the library: what the module itself
// needs of the worker's stack.
void WorkerStackUse(benchmark::State& state) {
  bench::ReporterHost::Get().SetCurrentPhone(kCurrentPhone);
  for (auto _ : state) {
    // Switching the probe on also clears the deepest entry, so depths from earlier runs do not
    // count.
    counting_gndd::SetStackProbe(true);
    for (int i = 0; i < 100; ++i) {
      bench::ReporterHost::Get().reporter().SendFunctionStatistic("backup.start", "ok",
                                                                  std::u16string());
    }
    // The workers must have made their calls before the probe goes off; a call entered later would
    // not be measured. The deepest entry stays readable after the switch.
    host_framework::WaitForWorkers(std::chrono::seconds(30));
    counting_gndd::SetStackProbe(false);
  }
  state.counters["entry_depth_kib"] = static_cast<double>(counting_gndd::DeepestEntry()) / 1024;
  state.counters["stack_kib"] = static_cast<double>(host_framework::WorkerStackSize()) / 1024;
}

// Tells just 1 from the rest: any other count is labelled as 8. Call does the same for 0 and 1 ms.
std::string Hosts(int hosts) { return hosts == 1 ? "1 host thread" : "8 host threads"; }
std::string Call(int callUs) { return callUs == 0 ? "instant library" : "1 ms library call"; }

// Rebuilds the run and counter names that Delivery will produce, then sets the reporter against
// the std::thread baseline for the rate, and against the thread with the worker's stack size for
// rate, peak threads and memory.
void CompareConfig(int hosts, int callUs) {
  const std::string run = Join({"delivery", Config(hosts, callUs)});
  // Paths adds this size in every configuration, so the counter exists for all the runs compared
  // here.
  const std::string sameStack = Join({"pthread_", WorkerStackKib(), "k"});
  const std::string when = Join({", ", Hosts(hosts), ", ", Call(callUs)});
  const std::string rateLimit =
      callUs == 0 ? "Thread creation and exit in the kernel, one per event; the worker's "
                    "device query and record add a few µs of CPU to each."
                  : "Thread creation, with rate × 1 ms workers alive at once; stacks beyond "
                    "glibc's ~40 MiB stack cache are mapped and unmapped for every thread.";

  bench::AddComparison({Join({"End-to-end events/s", when}),
                        {run, "reporter_events_per_s"},
                        "bare detached std::thread per event (8 MiB stack), same library call",
                        {run, "std_thread_events_per_s"},
                        "/s",
                        {},
                        rateLimit});
  bench::AddComparison({Join({"End-to-end events/s", when}),
                        {run, "reporter_events_per_s"},
                        Join({"bare detached pthread per event, ", WorkerStackKib(),
                              " KiB stack like the worker's"}),
                        {run, Join({sameStack, "_events_per_s"})},
                        "/s",
                        {},
                        rateLimit});
  bench::AddComparison({Join({"Peak live event threads", when}),
                        {run, "reporter_peak_live"},
                        Join({"bare pthread, ", WorkerStackKib(), " KiB stack"}),
                        {run, Join({sameStack, "_peak_live"})},
                        "",
                        {},
                        Join({"Rate × lifetime of one event thread (senders would pause at ",
                              std::to_string(kLiveCap), " live)."})});
  bench::AddComparison({Join({"Peak RSS growth", when}),
                        {run, "reporter_rss_growth_mib"},
                        Join({"bare pthread, ", WorkerStackKib(), " KiB stack"}),
                        {run, Join({sameStack, "_rss_growth_mib"})},
                        "MiB",
                        {},
                        "Touched stack pages and malloc arenas of the threads alive at once."});
}

void Compare() {
  for (const int hosts : kHostThreads) {
    for (const int callUs : kCallMicros) CompareConfig(hosts, callUs);
  }
  // These stack sizes are measured only with several hosts and a slow call, which among the
  // present lists is 8 hosts and 1000 µs; hence the fixed run name.
  for (const int stackKib : kOverlapStackKib) {
    bench::AddComparison(
        {Join({"End-to-end events/s, 8 host threads, 1 ms call, worker stack ", WorkerStackKib(),
               " KiB"}),
         {"delivery/8/1000", "reporter_events_per_s"},
         Join({"bare pthread per event, ", std::to_string(stackKib), " KiB stack"}),
         {"delivery/8/1000", Join({"pthread_", std::to_string(stackKib), "k_events_per_s"})},
         "/s",
         {},
         "Thread creation; how many freed stacks glibc keeps for reuse depends on their size."});
  }
  bench::AddComparison({"Worker stack in use when the library is called",
                        {"delivery/worker_stack_use", "entry_depth_kib"},
                        "the worker's stack size",
                        {"delivery/worker_stack_use", "stack_kib"},
                        "KiB",
                        {},
                        "The device query's message and the record on the worker's stack; "
                        "the rest of the stack is the library's."});
}

}  // namespace

int main(int argc, char** argv) {
  // The runs are registered here rather than by macro because their names and arguments come from
  // the lists above. This has to be done before bench::Main is called.
  for (const int hosts : kHostThreads) {
    for (const int callUs : kCallMicros) RegisterConfig(hosts, callUs);
  }
  benchmark::RegisterBenchmark("delivery/worker_stack_use", WorkerStackUse)->Iterations(1);
  Compare();
  return bench::Main(argc, argv);
}
