// The statistics library's five calls in random sequences with random texts (null, empty,
// well-formed, raw bytes, up to and just past the limit of a call), against the store in a
// temporary folder. After each call the store is read through a connection of the
// harness's own: a call that returned success left exactly one new row holding the texts as
// given (NULL, empty TEXT, TEXT or the exact bytes as a BLOB) under the right session, or
// none for handle 0 and handles no Init returned; a call that was not recorded left no row
// and one diagnostic line. Each forced upload is checked against its batch files: they hold
// exactly the rows it marked posted, each once. No diagnostic line carries an application
// key. See statistics_library/call_script.h for how an input reads.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/limits.h"
#include "numora/host/statistics_library.h"
#include "statistics_library/call_arguments.h"
#include "statistics_library/call_script.h"
#include "statistics_library/expected.h"
#include "statistics_library/readback.h"
#include "statistics_library/store_folder.h"
#include "statistics_library/store_model.h"
#include "support/check.h"

namespace {

using namespace store_fuzz;

constexpr int kStores = StoreFolder::kStores;
// Handles at or above this are never issued in a run of the harness (it would take 2^31
// sessions), so they stand for handles no Init returned.
constexpr StatisticHandle kUnknownHandles = 0x80000000u;
// A run of this many characters of a key is what must not show in a diagnostic line.
constexpr std::size_t kKeyRun = 16;
// Keys are checked over their start: a well-formed key, and a few characters more.
constexpr std::size_t kKeyStart = 64;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// --- Diagnostic lines, kept per call. ---

struct Diagnostics {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Diagnostics& TheDiagnostics() {
  static auto* diagnostics = new Diagnostics();  // the sink may run until the process ends
  return *diagnostics;
}

void KeepLine(const char* line) {
  Diagnostics& d = TheDiagnostics();
  std::lock_guard lock(d.mutex);
  d.lines.emplace_back(line);
}

std::vector<std::string> TakeLines() {
  Diagnostics& d = TheDiagnostics();
  std::lock_guard lock(d.mutex);
  return std::exchange(d.lines, {});
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += "\n  | " + line;
  return joined.empty() ? " (no diagnostic line)" : joined;
}

bool IsWellFormedKey(const Narrow& key) {
  if (!key || key->size() != 48) return false;
  return key->find_first_not_of("0123456789abcdef") == std::string::npos;
}

// --- What lives as long as the process: the folder, the read-back connections, and which
// store the library's most recent successful Init opened. ---

// What the calls of a run came to, printed at its end: proof that the inputs reach the
// paths that matter (a refusal, the limit, a post of several batches).
struct Tally {
  long calls = 0, notRecorded = 0, initsOpened = 0, initsRefused = 0, posts = 0, emptyPosts = 0,
       batches = 0, splitPosts = 0;

  ~Tally() {
    std::fprintf(stderr,
                 "statistics_library: %ld calls, %ld not recorded; %ld Inits opened a session, "
                 "%ld refused; %ld posts wrote %ld batches (%ld posts more than one), %ld had "
                 "nothing to post\n",
                 calls, notRecorded, initsOpened, initsRefused, posts, batches, splitPosts,
                 emptyPosts);
  }
};

struct Process {
  StoreFolder folder;  // first: removed after the connections are closed
  std::array<std::unique_ptr<Readback>, kStores> db;
  int latest = 0;
  Tally tally;
};

// Destroyed when libFuzzer ends the process with exit(), before the library's own statics.
std::unique_ptr<Process> g_process;

// Init with fixed arguments, as the start of a run and of an input need it.
StatisticHandle PlainInit(const std::filesystem::path& dir) {
  const std::u16string text = dir.u16string();
  const std::string key(CallScript::HarnessKey());
  return gndd::Init(text.c_str(), 1, key.c_str(), "1.0", 0, 0, "channel", "en", 0, nullptr);
}

// --- One input. ---

class InputRun {
 public:
  InputRun(Process& process, const std::uint8_t* data, std::size_t size)
      : p_(process), script_(data, size) {}

  void Run() {
    Begin();
    for (int calls = 0; calls < CallScript::kMaxCalls && !script_.done(); ++calls) {
      ++p_.tally.calls;
      switch (script_.Byte() % 5) {
        case 0:
          CallInit();
          break;
        case 1:
          CallSendInit();
          break;
        case 2:
          CallSendDevInfo();
          break;
        case 3:
          CallSendData();
          break;
        default:
          CallEventCount();
      }
    }
    End();
  }

 private:
  struct Session {
    StatisticHandle handle;
    int store;
    std::int64_t id;
  };
  // Where a call with a handle is recorded.
  struct Target {
    StatisticHandle handle;
    int store;
    std::optional<std::int64_t> sessionId;
  };

  // Every input starts from two empty stores and empty outboxes, with store 0 the library's
  // latest, so that it runs the same whatever ran before it.
  void Begin() {
    for (int s = 0; s < kStores; ++s) p_.db[s]->DeleteAllRows();
    p_.folder.EmptyOutboxes();
    if (p_.latest != 0) {
      FUZZ_CHECK(PlainInit(p_.folder.DataDir(0)) != 0,
                 "Init of store 0 failed" + Joined(TakeLines()));
      p_.latest = 0;
    }
    TakeLines();
    for (int s = 0; s < kStores; ++s) models_[s].counts = p_.db[s]->Counts();
  }

  void End() {
    CheckCounts("the end of the input", -1, {});
    for (int s = 0; s < kStores; ++s) CheckPostedState(*p_.db[s], p_.folder, s, models_[s]);
    p_.folder.CheckUntouched();
  }

  Target Resolve(StatisticHandle handle) const {
    for (const Session& s : sessions_) {
      if (s.handle == handle) return {handle, s.store, s.id};
    }
    return {handle, p_.latest, std::nullopt};
  }

  // 0, the last Init's result, one of this input's sessions, or a handle no Init returned.
  Target PickHandle() {
    switch (script_.Byte() % 4) {
      case 1:
        return Resolve(lastInit_);
      case 2: {
        const std::uint8_t pick = script_.Byte();
        return Resolve(sessions_.empty() ? 0 : sessions_[pick % sessions_.size()].handle);
      }
      case 3:
        return Resolve(kUnknownHandles | script_.U16());
      default:
        return Resolve(0);
    }
  }

  // --- Checks shared by the calls. ---

  // The diagnostic lines of a call: none for success, one for a call that was not recorded
  // (or an Init that was refused); none carries a run of an application key that this input
  // passed, unless the run is also in a data directory it passed (which lines may name).
  void CheckLines(const std::vector<std::string>& lines, const char* call, bool succeeded,
                  std::string_view refusal) {
    for (const std::string& line : lines) {
      for (const std::string& key : keys_) {
        for (std::size_t i = 0; i + kKeyRun <= key.size(); ++i) {
          const std::string_view run = std::string_view(key).substr(i, kKeyRun);
          if (run.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos ||
              line.find(run) == std::string::npos) {
            continue;
          }
          bool named = false;
          for (const std::string& dir : dirTexts_)
            named = named || dir.find(run) != std::string::npos;
          FUZZ_CHECK(named, std::string(call) + ": a diagnostic line holds the application key " +
                                std::string(run) + "...\n  | " + line);
        }
      }
    }
    if (succeeded) {
      FUZZ_CHECK(lines.empty(), std::string(call) + " succeeded, with diagnostics" + Joined(lines));
      return;
    }
    FUZZ_CHECK(lines.size() == 1 && lines[0].rfind(refusal, 0) == 0,
               std::string(call) + " was refused; expected one line starting \"" +
                   std::string(refusal) + "\", got" + Joined(lines));
  }

  // Each store's tables hold as many rows as before, but for one more in each of `added` of
  // store `store`, under a higher id (and in a post any number of new batches). Takes the
  // new counts into the models.
  void CheckCounts(const char* call, int store, std::initializer_list<Table> added,
                   bool newBatches = false) {
    for (int s = 0; s < kStores; ++s) {
      TableCounts& before = models_[s].counts;
      const TableCounts now = p_.db[s]->Counts();
      for (std::size_t t = 0; t < kTables; ++t) {
        const auto table = static_cast<Table>(t);
        bool grows = false;
        for (const Table a : added) grows = grows || (s == store && a == table);
        const std::string where = std::string(call) + ": store " + std::to_string(s) + ", " +
                                  TableName(table) + " has " + std::to_string(now[table].rows) +
                                  " rows (highest id " + std::to_string(now[table].maxId) +
                                  "), had " + std::to_string(before[table].rows) + " (" +
                                  std::to_string(before[table].maxId) + ")";
        if (s == store && newBatches && table == Table::kBatches) {
          // The post's check counts them.
          FUZZ_CHECK(now[table].rows >= before[table].rows &&
                         (now[table].rows == before[table].rows) ==
                             (now[table].maxId == before[table].maxId),
                     where);
        } else if (grows) {
          FUZZ_CHECK(
              now[table].rows == before[table].rows + 1 && now[table].maxId > before[table].maxId,
              where + "; expected one new row");
        } else {
          FUZZ_CHECK(now[table] == before[table], where + "; expected no change");
        }
      }
      before = now;
    }
  }

  // The call's record, if it passed one, is one new device_records row with every slot.
  void CheckRecord(const char* call, int store, const std::optional<std::int64_t>& recordId,
                   const RecordArg& record) {
    if (!record.present) {
      FUZZ_CHECK(!recordId, std::string(call) + " passed no record, and its row refers to one");
      return;
    }
    const std::int64_t newest = models_[store].counts[Table::kDeviceRecords].maxId;
    FUZZ_CHECK(recordId == newest,
               std::string(call) + ": the row does not refer to its new record");
    const auto text = [&](int slot) { return StoredNarrow(record.texts[slot].seen()); };
    RowCheck(*p_.db[store], Table::kDeviceRecords, newest, call)
        .Is("imei", text(0))
        .Is("platform_code", StoredValue::Integer(record.platformCode))
        .Is("reserved1", StoredValue::Integer(record.reserved1))
        .Is("detail13", text(1))
        .Is("detail2", text(2))
        .Is("detail20", text(3))
        .Is("detail5", text(4))
        .Is("detail5_again", text(5))
        .Is("detail4", text(6))
        .Is("device_flag", StoredValue::Integer(record.deviceFlag))
        .Is("spare_text", text(7))
        .Is("mac_text", text(8))
        .Is("reserved2", StoredValue::Integer(record.reserved2))
        .Done();
  }

  // Returns whether the call was recorded, after checking its result, its lines and, if it
  // was not recorded, that nothing changed.
  bool CheckResult(const char* call, int result, bool withinLimit,
                   const std::vector<std::string>& lines) {
    const int expected = withinLimit ? gndd_store::kRecorded : gndd_store::kNotRecorded;
    FUZZ_CHECK(result == expected, std::string(call) + " returned " + std::to_string(result) +
                                       "; expected " + std::to_string(expected) + Joined(lines));
    CheckLines(lines, call, withinLimit,
               std::string(call) + ": the texts pass the limit of " +
                   std::to_string(gndd_store::kMaxCallTextBytes) + " bytes");
    if (!withinLimit) {
      CheckCounts(call, -1, {});
      ++p_.tally.notRecorded;
    }
    return withinLimit;
  }

  // --- The five calls. ---

  void CallInit() {
    CallBudget budget;
    const TextArg key = script_.Key();
    DirChoice dir = PickDataDir(script_, p_.folder, budget);
    const int param = script_.Int();
    const TextArg version = script_.Text(budget);
    const std::uint32_t tickCount = script_.Unsigned();
    const int reserved = script_.Int();
    const TextArg channelId = script_.Text(budget);
    const TextArg language = script_.Text(budget);
    const int level = script_.Int();
    const TextArg extra = script_.Text(budget);

    const Narrow keySeen = key.seen();
    if (keySeen) keys_.emplace_back(keySeen->substr(0, kKeyStart));
    const Wide dirSeen = dir.dir.seen();
    // A diagnostic line, at most 1024 bytes, can hold only the start of a directory.
    if (dirSeen && IsWellFormedUtf16(*dirSeen))
      dirTexts_.push_back(Utf8Of(dirSeen->substr(0, 1024)));
    const bool opens = IsWellFormedKey(keySeen) && budget.within() && dir.store >= 0;

    const std::int64_t before = NowMs();
    const StatisticHandle handle =
        gndd::Init(dir.dir.get(), param, key.get(), version.get(), tickCount, reserved,
                   channelId.get(), language.get(), level, extra.get());
    const std::int64_t after = NowMs();
    const std::vector<std::string> lines = TakeLines();
    lastInit_ = handle;
    const auto what = [&] {
      return "Init (data directory " + Describe(StoredWide(dirSeen)) + ", key " +
             Describe(StoredNarrow(keySeen)) + ", " + std::to_string(budget.used()) +
             " bytes of text)";
    };
    if (!opens) {
      FUZZ_CHECK(handle == 0, what() + " returned handle " + std::to_string(handle));
      CheckLines(lines, "Init", false, "Init: ");
      CheckCounts("a refused Init", -1, {});
      p_.folder.CheckUntouched();
      ++p_.tally.initsRefused;
      return;
    }
    FUZZ_CHECK(handle != 0, what() + " was refused" + Joined(lines));
    ++p_.tally.initsOpened;
    FUZZ_CHECK(handle < kUnknownHandles, "Init returned handle " + std::to_string(handle) +
                                             ", which the harness takes for one never issued");
    for (const Session& s : sessions_) {
      FUZZ_CHECK(s.handle != handle, "Init returned handle " + std::to_string(handle) + " twice");
    }
    CheckLines(lines, "Init", true, {});
    CheckCounts("Init", dir.store, {Table::kSessions});

    const std::int64_t id = models_[dir.store].counts[Table::kSessions].maxId;
    std::int64_t openedAt = 0;
    const std::string fingerprint = Sha256Hex(*keySeen).substr(0, 16);
    RowCheck(*p_.db[dir.store], Table::kSessions, id, "Init")
        .Is("handle", StoredValue::Integer(handle))
        .Is("process_id", StoredValue::Integer(::getpid()))
        .Time("opened_at_ms", before, after, openedAt)
        .Is("data_dir", StoredWide(dirSeen))
        .Is("init_param", StoredValue::Integer(param))
        .Is("app_key_fingerprint", StoredValue::Text(fingerprint))
        .Is("version", StoredNarrow(version.seen()))
        .Is("tick_count", StoredValue::Integer(tickCount))
        .Is("reserved", StoredValue::Integer(reserved))
        .Is("channel_id", StoredNarrow(channelId.seen()))
        .Is("language", StoredNarrow(language.seen()))
        .Is("level", StoredValue::Integer(level))
        .Is("extra", StoredNarrow(extra.seen()))
        .Done();
    models_[dir.store].sessions[id] = {{"app_key_fingerprint", fingerprint},
                                       {"channel_id", NarrowJson(channelId.seen())},
                                       {"data_dir", WideJson(dirSeen)},
                                       {"extra", NarrowJson(extra.seen())},
                                       {"handle", handle},
                                       {"id", id},
                                       {"init_param", param},
                                       {"language", NarrowJson(language.seen())},
                                       {"level", level},
                                       {"opened_at_ms", openedAt},
                                       {"process_id", ::getpid()},
                                       {"reserved", reserved},
                                       {"tick_count", tickCount},
                                       {"version", NarrowJson(version.seen())}};
    sessions_.push_back({handle, dir.store, id});
    p_.latest = dir.store;
  }

  void CallSendInit() {
    const Target target = PickHandle();
    const int value = script_.Int();
    StoreModel& model = models_[target.store];
    const std::int64_t batchesBefore = model.counts[Table::kBatches].maxId;

    const std::int64_t before = NowMs();
    const int result = gndd::SendInit(target.handle, value);
    const std::int64_t after = NowMs();
    CheckResult("SendInit", result, true, TakeLines());
    CheckCounts("SendInit", target.store, {Table::kUploads}, target.sessionId.has_value());

    Readback& db = *p_.db[target.store];
    const std::int64_t id = model.counts[Table::kUploads].maxId;
    std::int64_t requestedAt = 0;
    RowCheck(db, Table::kUploads, id, "SendInit")
        .Is("session_id", StoredValue::OptionalInteger(target.sessionId))
        .Is("handle", StoredValue::Integer(target.handle))
        .Is("value", StoredValue::Integer(value))
        .Time("requested_at_ms", before, after, requestedAt)
        .Done();
    PostOutcome outcome{"no_session", std::nullopt};
    if (target.sessionId) {
      const std::size_t batchesKnown = model.batchFiles.size();
      outcome = CheckPost(db, p_.folder, target.store, model, *target.sessionId, batchesBefore,
                          requestedAt);
      const std::size_t wrote = model.batchFiles.size() - batchesKnown;
      ++(wrote == 0 ? p_.tally.emptyPosts : p_.tally.posts);
      p_.tally.batches += static_cast<long>(wrote);
      if (wrote > 1) ++p_.tally.splitPosts;
      // The store held no batch when the input began.
      FUZZ_CHECK(
          static_cast<std::int64_t>(model.batchFiles.size()) == model.counts[Table::kBatches].rows,
          "SendInit: the store holds batches that the post did not write");
    }
    RowCheck(db, Table::kUploads, id, "SendInit")
        .Is("outcome", StoredValue::Text(outcome.outcome))
        .Is("batch_id", StoredValue::OptionalInteger(outcome.firstBatch))
        .Done();
  }

  void CallSendDevInfo() {
    const Target target = PickHandle();
    CallBudget budget;
    RecordArg record = PickRecord(script_, budget);

    const std::int64_t before = NowMs();
    const int result = gndd::SendDevInfo(target.handle, record.get());
    const std::int64_t after = NowMs();
    if (!CheckResult("SendDevInfo", result, budget.within(), TakeLines())) return;
    if (record.present) {
      CheckCounts("SendDevInfo", target.store, {Table::kDeviceReports, Table::kDeviceRecords});
    } else {
      CheckCounts("SendDevInfo", target.store, {Table::kDeviceReports});
    }

    StoreModel& model = models_[target.store];
    const std::int64_t id = model.counts[Table::kDeviceReports].maxId;
    std::optional<std::int64_t> recordId;
    std::int64_t receivedAt = 0;
    RowCheck(*p_.db[target.store], Table::kDeviceReports, id, "SendDevInfo")
        .Is("session_id", StoredValue::OptionalInteger(target.sessionId))
        .Is("handle", StoredValue::Integer(target.handle))
        .Read("record_id", recordId)
        .Time("received_at_ms", before, after, receivedAt)
        .Is("batch_id", StoredValue::Null())
        .Done();
    CheckRecord("SendDevInfo", target.store, recordId, record);
    model.rows.push_back({RowKind::kDeviceReport,
                          id,
                          target.sessionId,
                          {{"handle", target.handle},
                           {"id", id},
                           {"kind", "device_report"},
                           {"received_at_ms", receivedAt},
                           {"record", RecordJson(record)}},
                          std::nullopt});
  }

  void CallSendData() {
    const Target target = PickHandle();
    CallBudget budget;
    const PathChoice choice = PickPath(script_, p_.folder, budget);

    const std::int64_t before = NowMs();
    const int result = gndd::SendData(target.handle, choice.path.get());
    const std::int64_t after = NowMs();
    if (!CheckResult("SendData", result, budget.within(), TakeLines())) return;
    CheckCounts("SendData", target.store, {Table::kDataFiles});

    StoreModel& model = models_[target.store];
    const std::int64_t id = model.counts[Table::kDataFiles].maxId;
    const Wide path = choice.path.seen();
    std::int64_t receivedAt = 0;
    RowCheck(*p_.db[target.store], Table::kDataFiles, id, "SendData")
        .Is("session_id", StoredValue::OptionalInteger(target.sessionId))
        .Is("handle", StoredValue::Integer(target.handle))
        .Is("path", StoredWide(path))
        .Is("status", StoredValue::Text(choice.status))
        .Is("size", StoredValue::OptionalInteger(choice.size))
        .Is("sha256", choice.sha256 ? StoredValue::Text(*choice.sha256) : StoredValue::Null())
        .Time("received_at_ms", before, after, receivedAt)
        .Is("batch_id", StoredValue::Null())
        .Done();
    model.rows.push_back({RowKind::kDataFile,
                          id,
                          target.sessionId,
                          {{"handle", target.handle},
                           {"id", id},
                           {"kind", "data_file"},
                           {"path", WideJson(path)},
                           {"received_at_ms", receivedAt},
                           {"sha256", choice.sha256 ? nlohmann::json(*choice.sha256) : nullptr},
                           {"size", choice.size ? nlohmann::json(*choice.size) : nullptr},
                           {"status", choice.status}},
                          std::nullopt});
  }

  void CallEventCount() {
    const Target target = PickHandle();
    CallBudget budget;
    const TextArg eventId = script_.Text(budget);
    const TextArg data = script_.Text(budget);
    const TextArg eventCode = script_.Text(budget);
    const TextArg extra = script_.Text(budget);
    RecordArg record = PickRecord(script_, budget);
    const int reserved1 = script_.Int();
    const int reserved2 = script_.Int();
    const int count = script_.Int();

    const std::int64_t before = NowMs();
    const int result = gndd::EventCount(target.handle, eventId.get(), data.get(), record.get(),
                                        reserved1, eventCode.get(), reserved2, extra.get(), count);
    const std::int64_t after = NowMs();
    if (!CheckResult("EventCount", result, budget.within(), TakeLines())) return;
    if (record.present) {
      CheckCounts("EventCount", target.store, {Table::kEvents, Table::kDeviceRecords});
    } else {
      CheckCounts("EventCount", target.store, {Table::kEvents});
    }

    StoreModel& model = models_[target.store];
    const std::int64_t id = model.counts[Table::kEvents].maxId;
    std::optional<std::int64_t> recordId;
    std::int64_t receivedAt = 0;
    RowCheck(*p_.db[target.store], Table::kEvents, id, "EventCount")
        .Is("session_id", StoredValue::OptionalInteger(target.sessionId))
        .Is("handle", StoredValue::Integer(target.handle))
        .Is("event_id", StoredNarrow(eventId.seen()))
        .Is("data", StoredNarrow(data.seen()))
        .Is("event_code", StoredNarrow(eventCode.seen()))
        .Is("extra", StoredNarrow(extra.seen()))
        .Read("record_id", recordId)
        .Is("reserved1", StoredValue::Integer(reserved1))
        .Is("reserved2", StoredValue::Integer(reserved2))
        .Is("count", StoredValue::Integer(count))
        .Time("received_at_ms", before, after, receivedAt)
        .Is("batch_id", StoredValue::Null())
        .Done();
    CheckRecord("EventCount", target.store, recordId, record);
    model.rows.push_back({RowKind::kEvent,
                          id,
                          target.sessionId,
                          {{"count", count},
                           {"data", NarrowJson(data.seen())},
                           {"event_code", NarrowJson(eventCode.seen())},
                           {"event_id", NarrowJson(eventId.seen())},
                           {"extra", NarrowJson(extra.seen())},
                           {"handle", target.handle},
                           {"id", id},
                           {"kind", "event"},
                           {"received_at_ms", receivedAt},
                           {"record", RecordJson(record)},
                           {"reserved1", reserved1},
                           {"reserved2", reserved2}},
                          std::nullopt});
  }

  Process& p_;
  CallScript script_;
  std::array<StoreModel, kStores> models_;
  std::vector<Session> sessions_;
  StatisticHandle lastInit_ = 0;
  std::vector<std::string> keys_;      // the start of every application key of this input
  std::vector<std::string> dirTexts_;  // the start of every data directory passed, as UTF-8
};

}  // namespace

// libFuzzer options this harness needs, added to the command line unless it sets them:
//  - The library keeps every session it opens for the life of the process (no handle is
//    given twice), so each input with a successful Init ends with more allocations than
//    frees. libFuzzer would run every such input a second time under a full leak scan, and
//    give up after 1000 of them; leaks are looked for when the process ends instead.
//  - An input with a text at the limit takes a hundred times as long as most; scheduling by
//    time runs the others more often, which doubles the inputs run per second.
char kLeaksAtExit[] = "-detect_leaks=0";
char kScheduleByTime[] = "-entropic_scale_per_exec_time=1";

void AddDefaultOptions(int& argc, char**& argv) {
  static std::vector<char*> args(argv, argv + argc);
  for (char* option : {kLeaksAtExit, kScheduleByTime}) {
    const std::string_view name(option, std::string_view(option).find('=') + 1);
    bool given = false;
    for (const char* arg : args) given = given || std::string_view(arg).rfind(name, 0) == 0;
    if (!given) args.insert(args.begin() + 1, option);
  }
  args.push_back(nullptr);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // libFuzzer reads its options after this function, from the arguments it leaves.
  AddDefaultOptions(*argc, *argv);
  g_process = std::make_unique<Process>();
  Process& p = *g_process;
  gndd_store::SetDiagnosticSink(&KeepLine);

  // Before any Init, a call has nowhere to go: it is not recorded and says so.
  const int result = gndd::EventCount(0, "1001", nullptr, nullptr, 0, nullptr, 0, nullptr, 1);
  const std::vector<std::string> lines = TakeLines();
  FUZZ_CHECK(result == gndd_store::kNotRecorded,
             "EventCount before any Init returned " + std::to_string(result));
  FUZZ_CHECK(lines.size() == 1 && lines[0].rfind("EventCount: handle 0 names no session", 0) == 0,
             "EventCount before any Init" + Joined(lines));
  for (int s = 0; s < kStores; ++s) {
    FUZZ_CHECK(std::filesystem::is_empty(p.folder.DataDir(s)),
               "a call before any Init wrote into " + p.folder.DataDir(s).string());
  }

  // Store 1 first, so that store 0 is the latest, as every input expects.
  for (const int s : {1, 0}) {
    FUZZ_CHECK(PlainInit(p.folder.DataDir(s)) != 0,
               "cannot open the store in " + p.folder.DataDir(s).string() + Joined(TakeLines()));
    p.db[s] = std::make_unique<Readback>(gndd_store::DatabasePath(p.folder.DataDir(s)));
  }
  p.latest = 0;
  TakeLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputRun(*g_process, data, size).Run();
  return 0;
}
