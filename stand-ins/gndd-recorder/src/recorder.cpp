/*
 * Implements the statistics library's entry points by recording them. Each one builds a Call on
 * the calling thread with Begin, fills in copies of its arguments and hands it to Keep, which
 * appends it to one shared, mutex-guarded state and wakes waiters. Tests read that state through
 * copies or counts, or block in WaitForCalls until enough calls have arrived.
 */
#include "gndd_recorder/recorder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace gndd_recorder {
namespace {

struct State {
  // Guards calls and initResult; changed is waited on with it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
  StatisticHandle initResult = 1;
};

State& TheState() {
  static auto* state = new State();  // workers may still call during static destruction
  return *state;
}

// Atomic because it is read outside the state's mutex.
std::atomic<std::string (*)()> g_threadNameSource{nullptr};

// Keeps null apart from empty: null becomes nullopt, "" becomes a present, empty string.
Text Copy(const char* text) { return text != nullptr ? Text(text) : std::nullopt; }

std::optional<WideString> CopyWide(const WideChar* text) {
  return text != nullptr ? std::optional<WideString>(text) : std::nullopt;
}

std::optional<RecordedDevInfo> Copy(const DevInfoRecord* record) {
  if (record == nullptr) return std::nullopt;
  RecordedDevInfo copy;
  copy.address = record;
  // Walks the record and its copy slot by slot; the inner Copy is the text overload, so a null
  // slot stays nullopt.
  devinfo::ForEachSlot([](const devinfo::Slot&, Text& out, const char* text) { out = Copy(text); },
                       devinfo::kCopySlot, copy, *record);
  // Taken from the caller's record, not the copy, so these are the original pointers. They are for
  // comparing only, as the texts may be gone after the call.
  const auto texts = devinfo::TextSlots(*record);
  copy.textAddresses.assign(texts.begin(), texts.end());
  return copy;
}

// Must run on the thread that made the call, since the source names the current thread. The source
// runs without the mutex held, so it may take its own locks.
Call Begin(CallKind kind, StatisticHandle handle) {
  Call call;
  call.kind = kind;
  call.handle = handle;
  if (auto source = g_threadNameSource.load()) call.threadName = source();
  return call;
}

// Calls are ordered by when they get here, not by when they entered the library, which can differ
// between threads.
void Keep(Call call) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.calls.push_back(std::move(call));
  state.changed.notify_all();
}

}  // namespace

// Waiters need no wake-up here: clearing only lowers the counts they wait for.
void Reset() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.calls.clear();
  state.initResult = 1;
}

void SetInitResult(StatisticHandle handle) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  state.initResult = handle;
}

void SetThreadNameSource(std::string (*source)()) { g_threadNameSource.store(source); }

// Returns a snapshot, so the caller can walk it while workers go on recording.
std::vector<Call> Calls() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

std::vector<Call> CallsOf(CallKind kind) {
  std::vector<Call> matching;
  for (Call& call : Calls()) {
    // Moves out of the snapshot made by Calls(); the recorded calls stay intact.
    if (call.kind == kind) matching.push_back(std::move(call));
  }
  return matching;
}

std::size_t CountOf(CallKind kind) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return static_cast<std::size_t>(std::count_if(state.calls.begin(), state.calls.end(),
                                                [&](const Call& c) { return c.kind == kind; }));
}

// Counts calls already kept since the last Reset, not just new ones: with one kept and count 2,
// the next call of that kind ends the wait. A count of 0 returns true at once.
bool WaitForCalls(CallKind kind, std::size_t count, std::chrono::milliseconds timeout) {
  State& state = TheState();
  std::unique_lock lock(state.mutex);
  return state.changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(state.calls.begin(), state.calls.end(),
                                                  [&](const Call& c) { return c.kind == kind; })) >=
           count;
  });
}

}  // namespace gndd_recorder

namespace gndd {

using gndd_recorder::CallKind;

StatisticHandle Init(const WideChar* dataDir, int param, const char* appKey, const char* version,
                     std::uint32_t tickCount, int reserved, const char* channelId,
                     const char* language, int level, const char* extra) {
  // The handle is 0 until the result is known below.
  auto call = gndd_recorder::Begin(CallKind::kInit, 0);
  call.dataDir = gndd_recorder::CopyWide(dataDir);
  call.param = param;
  call.appKey = gndd_recorder::Copy(appKey);
  call.version = gndd_recorder::Copy(version);
  call.tickCount = tickCount;
  call.initReserved = reserved;
  call.channelId = gndd_recorder::Copy(channelId);
  call.language = gndd_recorder::Copy(language);
  call.initLevel = level;
  call.initExtra = gndd_recorder::Copy(extra);
  StatisticHandle result;
  {
    auto& state = gndd_recorder::TheState();
    // The lock must end with this block: Keep takes the same non-recursive mutex and would
    // otherwise deadlock.
    std::lock_guard lock(state.mutex);
    result = state.initResult;
  }
  // Records the very value returned, even if SetInitResult changes the setting meanwhile.
  call.handle = result;
  gndd_recorder::Keep(std::move(call));
  return result;
}

int SendInit(StatisticHandle handle, int value) {
  auto call = gndd_recorder::Begin(CallKind::kSendInit, handle);
  call.postValue = value;
  gndd_recorder::Keep(std::move(call));
  // Reports 0 whatever the handle, as do the other calls below; only Init has a settable result.
  return 0;
}

int SendDevInfo(StatisticHandle handle, const DevInfoRecord* record) {
  auto call = gndd_recorder::Begin(CallKind::kSendDevInfo, handle);
  call.record = gndd_recorder::Copy(record);
  gndd_recorder::Keep(std::move(call));
  return 0;
}

int SendData(StatisticHandle handle, const WideChar* path) {
  auto call = gndd_recorder::Begin(CallKind::kSendData, handle);
  call.dataPath = gndd_recorder::CopyWide(path);
  gndd_recorder::Keep(std::move(call));
  return 0;
}

int EventCount(StatisticHandle handle, const char* eventId, const char* data,
               const DevInfoRecord* record, int reserved1, const char* eventCode, int reserved2,
               const char* extra, int count) {
  auto call = gndd_recorder::Begin(CallKind::kEventCount, handle);
  call.eventId = gndd_recorder::Copy(eventId);
  call.data = gndd_recorder::Copy(data);
  // Copied anew for each event, so later changes to the caller's record don't alter earlier calls.
  call.record = gndd_recorder::Copy(record);
  call.eventReserved1 = reserved1;
  call.eventCode = gndd_recorder::Copy(eventCode);
  call.eventReserved2 = reserved2;
  call.extra = gndd_recorder::Copy(extra);
  call.eventCount = count;
  gndd_recorder::Keep(std::move(call));
  return 0;
}

}  // namespace gndd
