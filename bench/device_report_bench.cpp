// Device reports: what the hub's thread does from a load notification until the report's
// worker has started, and the device query through the hub, with its heap allocations
// counted to show that the message itself is never copied.
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_query.h"
#include "host_framework/workers.h"
#include "numora/host/notifications.h"
#include "numora/host/utilities.h"
#include "numora_testing/held_thread_starts.h"
#include "support/counting_allocator.h"
#include "support/report.h"
#include "support/reporter_host.h"
#include "support/samples.h"

namespace {

using bench::Clock;

// These sample counts serve twice, as the fixed number of iterations and as the size given to
// Samples, so that one iteration adds one sample.
constexpr int kPrepSamples = 20000;
constexpr int kThreadStartSamples = 5000;
constexpr int kQuerySamples = 20000;
// Both preparation benchmarks let this many reports pile up before clearing them, so they work
// with a similar number of live records.
constexpr std::size_t kHeldBeforeRunning = 4096;
// Applied separately to the workers and to the bare threads, so up to twice this many threads may
// be alive together.
constexpr std::size_t kLiveCap = 64;

// A phone the module has not reported yet: each is reported once per process.
std::u16string NewPhoneId() {
  // Runs on across benchmarks, so Preparation and WithThreadStart never hand out the same phone:
  // R58M1000000, then R58M1000001, and so on. It is a plain int, so calls must come from one
  // thread at a time.
  static int next = 0;
  return u"R58M" + CCodeOperation::UTF_8ToUnicode(std::to_string(1000000 + next++));
}

NotifyLoadDeviceInfoFinishMsg LoadFinished(std::u16string deviceId) {
  NotifyLoadDeviceInfoFinishMsg message;
  message.deviceId = std::move(deviceId);
  message.result = 0;
  return message;
}

// The prefix keeps two sets of figures apart in one run, as WithThreadStart needs for its bare
// threads.
void ReportPercentiles(benchmark::State& state, const bench::Samples& samples,
                       const std::string& prefix = "") {
  state.counters[prefix + "p50_ns"] = samples.Percentile(50);
  state.counters[prefix + "p99_ns"] = samples.Percentile(99);
}

void Preparation(benchmark::State& state) {
  // Called for its effect: the reporter's host is set up here, outside the timed part, rather than
  // on the first message.
  bench::ReporterHost::Get();
  numora_testing::HeldThreadStarts held(kHeldBeforeRunning + 1);
  bench::Samples samples(kPrepSamples);
  for (auto _ : state) {
    // The id and the message are built before the clock starts, so just the sending is timed.
    const NotifyLoadDeviceInfoFinishMsg message = LoadFinished(NewPhoneId());
    const auto start = Clock::now();
    message.Send();
    const auto elapsed = Clock::now() - start;
    state.SetIterationTime(bench::Seconds(elapsed));
    samples.Add(bench::Nanoseconds(elapsed));
    if (held.Held() >= kHeldBeforeRunning) held.RunAll();  // untimed: manual time
  }
  ReportPercentiles(state, samples);
}

// The same steps written inline, with the provider called directly: the once-per-phone map,
// the query, the identity and seven UTF-8 conversions, nine text copies in a heap record,
// and a heap object to carry it.
struct InlineReport {
  // Owned by the report together with its texts; Release frees all of them.
  DevInfoRecord* record;
  std::string name;
};

// Prepare builds a report and Release frees it. The cache is held by reference and must outlive
// this object, while the map of reported phones belongs to the instance.
class InlinePreparation {
 public:
  explicit InlinePreparation(BaseGetData<RequestDeviceInfoCacheMsg>& cache) : cache_(cache) {}

  // Kept out of line so that the compiler cannot merge the steps into the timing loop.
  [[gnu::noinline]] InlineReport* Prepare(const std::u16string& deviceId) {
    // try_emplace inserts false for a new phone and reports failure for a known one, which gives
    // nullptr. Release does not accept null, so callers here must pass a new id each time, as
    // NewPhoneId provides.
    if (!reported_.try_emplace(deviceId, false).second) return nullptr;
    RequestDeviceInfoCacheMsg query;
    query.deviceId = deviceId;
    query.requestTag = -1;
    cache_.ProvideData(&query);
    const AblDeviceInfo& info = query.info;
    const auto& d = info.detail.details;
    // The braces zero the pointers that are not filled below, and delete[] on a null pointer does
    // nothing.
    auto* record = new DevInfoRecord{};
    record->imei = Copy(CCodeOperation::UnicodeToUTF_8(d[1]));
    record->detail13 = Copy(CCodeOperation::UnicodeToUTF_8(d[13]));
    record->detail2 = Copy(CCodeOperation::UnicodeToUTF_8(d[2]));
    record->detail5 = Copy(CCodeOperation::UnicodeToUTF_8(d[5]));
    // Converted and copied a second time rather than shared: Release deletes each text slot, so
    // one buffer in two slots would be deleted twice.
    record->detail5Again = Copy(CCodeOperation::UnicodeToUTF_8(d[5]));
    record->detail4 = Copy(CCodeOperation::UnicodeToUTF_8(d[4]));
    record->macText = Copy(CCodeOperation::UnicodeToUTF_8(info.wifiMac));
    record->detail20 = Copy(CCodeOperation::UnicodeToUTF_8(d[20]));
    record->spareText = Copy(std::string());
    record->platformCode = 1;
    record->deviceFlag = info.flag2;
    // The second lookup of the phone, turning the false from try_emplace into true once the record
    // is complete.
    reported_[deviceId] = true;
    return new InlineReport{record, "NumoraThread"};
  }

  static void Release(InlineReport* report) {
    // The texts go first, because the slots that point to them are read from the record.
    for (const char* text : devinfo::TextSlots(*report->record)) delete[] text;
    delete report->record;
    delete report;
  }

 private:
  static const char* Copy(const std::string& text) { return BaseOperation::AllocateBuffer(text); }

  BaseGetData<RequestDeviceInfoCacheMsg>& cache_;
  std::map<std::u16string, bool> reported_;
};

void PreparationInline(benchmark::State& state) {
  const auto cache = bench::NewTypicalPhoneCache();
  InlinePreparation preparation(*cache);
  std::vector<InlineReport*> made;
  // push_back sits inside the timed part, so the room is reserved up front; clear() keeps it, and
  // the vector does not reallocate during a measurement.
  made.reserve(kHeldBeforeRunning + 1);
  bench::Samples samples(kPrepSamples);
  for (auto _ : state) {
    const std::u16string deviceId = NewPhoneId();
    const auto start = Clock::now();
    made.push_back(preparation.Prepare(deviceId));
    const auto elapsed = Clock::now() - start;
    state.SetIterationTime(bench::Seconds(elapsed));
    samples.Add(bench::Nanoseconds(elapsed));
    // Frees a full batch after the sample has been taken, so the cost of Release stays out of the
    // figures.
    if (made.size() >= kHeldBeforeRunning) {
      for (InlineReport* report : made) InlinePreparation::Release(report);
      made.clear();
    }
  }
  // The last batch is not a full one: 20000 samples are four batches of 4096 and 3616 left over.
  for (InlineReport* report : made) InlinePreparation::Release(report);
  ReportPercentiles(state, samples);
}

// Bare threads started but not yet at their end. The starter adds before it creates the thread, so
// the thread's own subtraction cannot come first and wrap the unsigned count.
std::atomic<std::size_t> g_bareLive{0};

// The notification with the real thread start, in turns with a bare detached std::thread.
void WithThreadStart(benchmark::State& state) {
  bench::ReporterHost::Get();
  bench::Samples samples(kThreadStartSamples);
  bench::Samples bare(kThreadStartSamples);
  for (auto _ : state) {
    // Waits before the clock starts until both kinds of thread are below the cap, so neither
    // measurement runs against a growing crowd of the other.
    while (host_framework::RunningWorkers() >= kLiveCap || g_bareLive.load() >= kLiveCap) {
      std::this_thread::yield();
    }
    const NotifyLoadDeviceInfoFinishMsg message = LoadFinished(NewPhoneId());
    const auto start = Clock::now();
    message.Send();
    // Ends the notification's interval and starts the bare thread's, so the two are taken back to
    // back under the same conditions.
    const auto started = Clock::now();
    g_bareLive.fetch_add(1);
    std::thread([] { g_bareLive.fetch_sub(1); }).detach();
    const auto spawned = Clock::now();
    // The benchmark's own time is the notification alone; the bare thread appears only in the
    // bare_thread_ counters.
    state.SetIterationTime(bench::Seconds(started - start));
    samples.Add(bench::Nanoseconds(started - start));
    bare.Add(bench::Nanoseconds(spawned - started));
  }
  host_framework::WaitForWorkers(std::chrono::seconds(30));
  ReportPercentiles(state, samples);
  ReportPercentiles(state, bare, "bare_thread_");
}

// One query on the caller's stack, as a reporting procedure makes it. `ask` is the way to
// the provider; allocations are counted for the whole life of the query.
template <class Ask>
void Query(benchmark::State& state, Ask ask) {
  bench::Samples samples(kQuerySamples);
  bench::AllocationCount total;
  for (auto _ : state) {
    // Also counts separately the allocations of exactly the message's size, which is how a heap
    // copy of the message would show.
    bench::CountAllocations counting(sizeof(RequestDeviceInfoCacheMsg));
    const auto start = Clock::now();
    {
      // The inner block ends the query's life before the clock is read again, so freeing the
      // answer's texts is part of the time.
      RequestDeviceInfoCacheMsg query;
      ask(query);
      benchmark::DoNotOptimize(query.info.deviceKey.data());
    }
    const auto elapsed = Clock::now() - start;
    // Stopped after the clock was read, so ending the count adds nothing to the sample.
    const bench::AllocationCount count = counting.Stop();
    total.allocations += count.allocations;
    total.ofSize += count.ofSize;
    state.SetIterationTime(bench::Seconds(elapsed));
    samples.Add(bench::Nanoseconds(elapsed));
  }
  const auto queries = static_cast<double>(state.iterations());
  ReportPercentiles(state, samples);
  state.counters["allocs_per_query"] = static_cast<double>(total.allocations) / queries;
  // A total, not an average: one copy in 20000 queries would show as 1 here, but as 0.00005 per
  // query.
  state.counters["message_copies"] = static_cast<double>(total.ofSize);
}

// Long enough to be a heap text, as the caller holds it.
const std::u16string kQueriedPhone = u"R58M12ABCDE";

void QueryThroughHub(benchmark::State& state) {
  bench::ReporterHost::Get();  // the reporter's handlers and the cache are attached
  Query(state, [](RequestDeviceInfoCacheMsg& query) {
    QueryDeviceInfo(query, kQueriedPhone, kFunctionEventRequestTag);
  });
}

void QueryDirect(benchmark::State& state) {
  const auto cache = bench::NewTypicalPhoneCache();
  // Same tag and same phone as in QueryThroughHub, but on a cache of its own and without the hub,
  // so the difference between the two is the hub's share.
  Query(state, [&](RequestDeviceInfoCacheMsg& query) {
    query.requestTag = kFunctionEventRequestTag;
    query.deviceId = kQueriedPhone;
    cache->ProvideData(&query);
  });
}

// The iteration count is fixed to the sample count; left open, the library would choose its own
// number of iterations.
BENCHMARK(Preparation)
    ->Name("device_report/preparation")
    ->UseManualTime()
    ->Iterations(kPrepSamples);
BENCHMARK(PreparationInline)
    ->Name("device_report/preparation_inline")
    ->UseManualTime()
    ->Iterations(kPrepSamples);
BENCHMARK(WithThreadStart)
    ->Name("device_report/with_thread_start")
    ->UseManualTime()
    ->Iterations(kThreadStartSamples);
BENCHMARK(QueryThroughHub)
    ->Name("device_query/through_hub")
    ->UseManualTime()
    ->Iterations(kQuerySamples);
BENCHMARK(QueryDirect)->Name("device_query/direct")->UseManualTime()->Iterations(kQuerySamples);

// Each side is a run name and a counter name, and both must match the texts used above: p50_ns
// comes from ReportPercentiles, with bare_thread_ in front for the bare threads.
void Compare() {
  bench::AddComparison(
      {"Device report on the hub's thread, thread start replaced, median",
       {"device_report/preparation", "p50_ns"},
       "same steps inline, provider called directly",
       {"device_report/preparation_inline", "p50_ns"},
       "ns",
       {},
       "The hub's locks and one type test per attached handler part, the "
       "once-per-phone map (two lookups under its lock), then the provider's copy and the "
       "record's heap blocks."});
  bench::AddComparison({"Device report on the hub's thread, real thread start, median",
                        {"device_report/with_thread_start", "p50_ns"},
                        "bare detached std::thread, taken in turns",
                        {"device_report/with_thread_start", "bare_thread_p50_ns"},
                        "ns",
                        {},
                        "The kernel's thread creation, plus the preparation above on caches "
                        "the thread start has just cooled."});
  bench::AddComparison({"Device query through the hub, median",
                        {"device_query/through_hub", "p50_ns"},
                        "the provider called directly",
                        {"device_query/direct", "p50_ns"},
                        "ns",
                        {},
                        "The provider's copy of the phone's texts; the hub adds its "
                        "short locks and one type test per attached handler."});
  // Sets a goal of 0 on the count of message-sized allocations, so a single heap copy made on the
  // way through the hub would miss it.
  bench::AddComparison({"Device query through the hub: heap copies of the message",
                        {"device_query/through_hub", "message_copies"},
                        "the provider called directly",
                        {"device_query/direct", "message_copies"},
                        "",
                        {bench::Goal::kFigureAtMost, 0},
                        "None: the provider is handed the caller's message itself."});
  bench::AddComparison({"Device query through the hub: heap allocations per query",
                        {"device_query/through_hub", "allocs_per_query"},
                        "the provider called directly (its answer's texts)",
                        {"device_query/direct", "allocs_per_query"},
                        "",
                        {},
                        "The provider's answer alone: the hub allocates nothing."});
}

}  // namespace

int main(int argc, char** argv) {
  Compare();
  return bench::Main(argc, argv);
}
