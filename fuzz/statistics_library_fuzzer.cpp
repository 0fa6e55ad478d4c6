// The statistics library's five calls in random sequences with random texts (null, empty,
// well-formed, raw bytes, up to and just past the limit of a call), against the store in a
// temporary folder. After each call the store is read through a connection of the
// harness's own: a call that returned success left exactly one new row holding the texts as
// given (NULL, empty TEXT, TEXT or the exact bytes as a BLOB) under the right session, or
// none for handle 0 and handles no Init returned; a call that was not recorded left no row
// and one diagnostic line. Bursts of calls on threads of their own are committed as one
// group, and each call's row is there once. Each forced upload is checked against its batch
// files: they hold exactly the rows it marked posted, each once. No diagnostic line carries
// an application key. See statistics_library/call_script.h for how an input reads.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/limits.h"
#include "gndd_store/tuning.h"
#include "numora/host/statistics_library.h"
#include "statistics_library/call_arguments.h"
#include "statistics_library/call_script.h"
#include "statistics_library/expected.h"
#include "statistics_library/readback.h"
#include "statistics_library/row_calls.h"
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
       batches = 0, splitPosts = 0, bursts = 0, burstRows = 0, burstTransactions = 0;

  ~Tally() {
    std::fprintf(stderr,
                 "statistics_library: %ld calls, %ld not recorded; %ld Inits opened a session, %ld "
                 "refused; %ld posts wrote %ld batches (%ld posts more than one), %ld had nothing "
                 "to post; %ld bursts committed %ld rows in %ld transactions\n",
                 calls, notRecorded, initsOpened, initsRefused, posts, batches, splitPosts,
                 emptyPosts, bursts, burstRows, burstTransactions);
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
    while (calls_ < CallScript::kMaxCalls && !script_.done()) {
      switch (script_.Byte() % 6) {
        case 0:
          CallInit();
          break;
        case 1:
          CallSendInit();
          break;
        case 2:
          CallRow(ReadSendDevInfo(script_, PickHandle()));
          break;
        case 3:
          CallRow(ReadSendData(script_, p_.folder, PickHandle()));
          break;
        case 4:
          CallRow(ReadEventCount(script_, PickHandle()));
          break;
        default:
          CallBurst();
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
    p_.tally.calls += calls_;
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

  // No line carries a run of an application key that this input passed, unless the run is
  // also in a data directory it passed (which lines may name).
  void CheckNoKeyIn(const std::vector<std::string>& lines, const char* call) {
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
  }

  // The diagnostic lines of a call: none for success, one for a call that was not recorded
  // (or an Init that was refused), and no key in them.
  void CheckLines(const std::vector<std::string>& lines, const char* call, bool succeeded,
                  std::string_view refusal) {
    CheckNoKeyIn(lines, call);
    if (succeeded) {
      FUZZ_CHECK(lines.empty(), std::string(call) + " succeeded, with diagnostics" + Joined(lines));
      return;
    }
    FUZZ_CHECK(lines.size() == 1 && lines[0].rfind(refusal, 0) == 0,
               std::string(call) + " was refused; expected one line starting \"" +
                   std::string(refusal) + "\", got" + Joined(lines));
  }

  // How many rows calls add to each table of each store.
  using Growth = std::array<std::array<std::int64_t, kTables>, kStores>;

  static Growth Adding(int store, std::initializer_list<Table> tables) {
    Growth growth{};
    for (const Table t : tables) ++growth[store][static_cast<std::size_t>(t)];
    return growth;
  }

  // The rows a recorded call adds: its own, and its record's.
  static void Add(Growth& growth, const RowCall& call) {
    ++growth[call.target().store][static_cast<std::size_t>(call.table())];
    if (call.record() != nullptr) {
      ++growth[call.target().store][static_cast<std::size_t>(Table::kDeviceRecords)];
    }
  }

  void CheckCounts(const char* call, int store, std::initializer_list<Table> added,
                   bool newBatches = false) {
    CheckCounts(call, store < 0 ? Growth{} : Adding(store, added), newBatches ? store : -1);
  }

  // Each store's tables hold as many rows as before and the `growth`, the new ones under
  // higher ids (and store `posting` any number of new batches: the post's check counts
  // them). Takes the new counts into the models.
  void CheckCounts(const char* call, const Growth& growth, int posting) {
    for (int s = 0; s < kStores; ++s) {
      TableCounts& before = models_[s].counts;
      const TableCounts now = p_.db[s]->Counts();
      for (std::size_t t = 0; t < kTables; ++t) {
        const auto table = static_cast<Table>(t);
        const std::int64_t grows = growth[s][t];
        const bool newBatches = s == posting;
        const std::string where = std::string(call) + ": store " + std::to_string(s) + ", " +
                                  TableName(table) + " has " + std::to_string(now[table].rows) +
                                  " rows (highest id " + std::to_string(now[table].maxId) +
                                  "), had " + std::to_string(before[table].rows) + " (" +
                                  std::to_string(before[table].maxId) + ")";
        if (newBatches && table == Table::kBatches) {
          FUZZ_CHECK(now[table].rows >= before[table].rows &&
                         (now[table].rows == before[table].rows) ==
                             (now[table].maxId == before[table].maxId),
                     where);
        } else if (grows > 0) {
          FUZZ_CHECK(now[table].rows == before[table].rows + grows &&
                         now[table].maxId >= before[table].maxId + grows,
                     where + "; expected " + std::to_string(grows) + " new rows");
        } else {
          FUZZ_CHECK(now[table] == before[table], where + "; expected no change");
        }
      }
      before = now;
    }
  }

  // The call's record, if it passed one, is its store's newest device_records row, slot by
  // slot.
  void CheckRecord(const char* call, int store, const std::optional<std::int64_t>& recordId,
                   const RecordArg* record) {
    if (record == nullptr) {
      FUZZ_CHECK(!recordId, std::string(call) + " passed no record, and its row refers to one");
      return;
    }
    const std::int64_t newest = models_[store].counts[Table::kDeviceRecords].maxId;
    FUZZ_CHECK(recordId == newest,
               std::string(call) + ": the row does not refer to its new record");
    RowCheck check(*p_.db[store], Table::kDeviceRecords, newest, call);
    for (ExpectedColumn& column : RecordColumns(*record)) check.Is(column.name, column.value);
    check.Done();
  }

  // Returns whether the call was recorded, after checking its result, its lines and, if it
  // was not recorded, that nothing changed.
  bool CheckResult(const char* call, int result, bool withinLimit,
                   const std::vector<std::string>& lines) {
    const int expected = withinLimit ? gndd_store::kRecorded : gndd_store::kNotRecorded;
    FUZZ_CHECK(result == expected, std::string(call) + " returned " + std::to_string(result) +
                                       "; expected " + std::to_string(expected) + Joined(lines));
    CheckLines(lines, call, withinLimit, OverLimitLine(call));
    if (!withinLimit) {
      CheckCounts(call, -1, {});
      ++p_.tally.notRecorded;
    }
    return withinLimit;
  }

  // --- The five calls. ---

  void CallInit() {
    ++calls_;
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
    ++calls_;
    const Target target = PickHandle();
    const int value = script_.Int();
    // Each post writes its session in the batch header, and a session's data directory may
    // be as long as the limit allows; past this many posts an input would take seconds.
    if (target.sessionId && ++posts_ > kMaxPosts) return;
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

  // A call that leaves one row: the row is the store's newest, under the call's session.
  void CallRow(const RowCall& call) {
    ++calls_;
    const std::int64_t before = NowMs();
    const int result = call.Perform();
    const std::int64_t after = NowMs();
    if (!CheckResult(call.name(), result, call.withinLimit(), TakeLines())) return;
    Growth growth{};
    Add(growth, call);
    CheckCounts(call.name(), growth, -1);

    const int store = call.target().store;
    const std::int64_t id = models_[store].counts[call.table()].maxId;
    RowCheck check(*p_.db[store], call.table(), id, call.name());
    for (const ExpectedColumn& column : call.columns()) check.Is(column.name, column.value);
    std::int64_t at = 0;
    check.Time(call.timeColumn(), before, after, at);
    std::optional<std::int64_t> recordId;
    if (call.table() != Table::kDataFiles) check.Read("record_id", recordId);
    check.Done();
    if (call.table() != Table::kDataFiles) CheckRecord(call.name(), store, recordId, call.record());
    models_[store].rows.push_back(
        {call.kind(), id, call.target().sessionId, call.Line(id, at), std::nullopt});
  }

  // Calls made at once, each on a thread of its own, while the library holds its writers,
  // so that each store commits them as one group: rows of several kinds inserted many to a
  // statement, their records numbered across the group. The rows come in whatever order the
  // threads queued, so each new row must be the row of one call, and each call's row must be
  // there once.
  void CallBurst() {
    const int size = 2 + script_.Byte() % (kMaxBurst - 1);
    std::vector<RowCall> calls;
    for (int i = 0; i < size && !script_.done(); ++i) {
      const Target target = PickHandle();
      switch (script_.Byte() % 3) {
        case 0:
          calls.push_back(ReadSendDevInfo(script_, target));
          break;
        case 1:
          calls.push_back(ReadSendData(script_, p_.folder, target));
          break;
        default:
          calls.push_back(ReadEventCount(script_, target));
      }
    }
    calls_ += static_cast<int>(calls.size());
    std::size_t recorded = 0;
    Growth growth{};
    for (const RowCall& call : calls) {
      if (!call.withinLimit()) continue;
      ++recorded;
      Add(growth, call);
    }

    std::vector<int> results(calls.size());
    const gndd_store::WriterStats statsBefore = gndd_store::GetWriterStats();
    const std::int64_t before = NowMs();
    gndd_store::HoldWritersForTesting(true);
    bool queued = false;
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 0; i < calls.size(); ++i) {
        threads.emplace_back([&calls, &results, i] { results[i] = calls[i].Perform(); });
      }
      queued = gndd_store::WaitForQueuedCallsForTesting(recorded, std::chrono::seconds(10));
      gndd_store::HoldWritersForTesting(false);
    }
    const std::int64_t after = NowMs();
    FUZZ_CHECK(queued, "a burst of " + std::to_string(calls.size()) +
                           " calls: " + std::to_string(recorded) + " never queued together");
    const gndd_store::WriterStats statsAfter = gndd_store::GetWriterStats();
    ++p_.tally.bursts;
    p_.tally.burstRows += static_cast<long>(statsAfter.rows - statsBefore.rows);
    p_.tally.burstTransactions +=
        static_cast<long>(statsAfter.transactions - statsBefore.transactions);

    std::vector<std::string> lines = TakeLines();
    CheckNoKeyIn(lines, "a burst");
    std::multiset<std::string> refusals;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int expected =
          calls[i].withinLimit() ? gndd_store::kRecorded : gndd_store::kNotRecorded;
      FUZZ_CHECK(results[i] == expected, std::string("a burst: ") + calls[i].name() + " returned " +
                                             std::to_string(results[i]) + "; expected " +
                                             std::to_string(expected) + Joined(lines));
      if (!calls[i].withinLimit()) refusals.insert(OverLimitLine(calls[i].name()));
    }
    FUZZ_CHECK(lines.size() == refusals.size(), "a burst with " + std::to_string(refusals.size()) +
                                                    " calls over the limit" + Joined(lines));
    for (const std::string& line : lines) {
      bool known = false;
      for (const std::string& refusal : refusals) known = known || line.rfind(refusal, 0) == 0;
      FUZZ_CHECK(known, "a burst: a line for no call over the limit" + Joined(lines));
    }
    p_.tally.notRecorded += static_cast<long>(refusals.size());

    const std::array<TableCounts, kStores> countsBefore = {models_[0].counts, models_[1].counts};
    CheckCounts("a burst", growth, -1);
    for (int store = 0; store < kStores; ++store) {
      for (const Table table : {Table::kDeviceReports, Table::kEvents, Table::kDataFiles}) {
        MatchBurstRows(calls, store, table, countsBefore[store], before, after);
      }
    }
  }

  // The rows of `table` in `store` that a burst added are those of its calls, one each.
  void MatchBurstRows(const std::vector<RowCall>& calls, int store, Table table,
                      const TableCounts& countsBefore, std::int64_t before, std::int64_t after) {
    std::vector<const RowCall*> expected;
    for (const RowCall& call : calls) {
      if (call.withinLimit() && call.target().store == store && call.table() == table) {
        expected.push_back(&call);
      }
    }
    if (expected.empty()) return;
    const bool hasRecord = table != Table::kDataFiles;
    std::string sql = "SELECT id, received_at_ms";
    if (hasRecord) sql += ", record_id";
    for (const char* column : RowCall::TableColumns(table)) sql += std::string(", ") + column;
    sql += std::string(" FROM ") + TableName(table) + " WHERE id > ?1 ORDER BY id";
    Readback& db = *p_.db[store];
    const std::string recordSql = [] {
      std::string select = "SELECT ";
      for (const ExpectedColumn& column : RecordColumns(RecordArg{})) {
        select += std::string(select.size() > 7 ? ", " : "") + column.name;
      }
      return select + " FROM device_records WHERE id = ?1";
    }();

    std::set<std::int64_t> records;
    for (const Row& row : db.Query(sql, {countsBefore[table].maxId})) {
      const std::int64_t id = row[0].number;
      const std::int64_t at = row[1].number;
      const std::string where = std::string("a burst: ") + TableName(table) + " row " +
                                std::to_string(id) + " of store " + std::to_string(store);
      if (before <= after) {
        FUZZ_CHECK(at >= before && at <= after, where + " has a time outside the burst");
      }
      const std::size_t first = hasRecord ? 3 : 2;
      const Row values(row.begin() + static_cast<std::ptrdiff_t>(first), row.end());
      std::optional<Row> record;
      if (hasRecord && row[2].type != StoredValue::Class::kNull) {
        const std::int64_t recordId = row[2].number;
        FUZZ_CHECK(
            recordId > countsBefore[Table::kDeviceRecords].maxId && records.insert(recordId).second,
            where + " refers to record " + std::to_string(recordId) +
                ", which is not a new record of its own");
        const std::vector<Row> found = db.Query(recordSql, {recordId});
        FUZZ_CHECK(found.size() == 1, where + " refers to a record that is not there");
        record = found[0];
      }
      auto match = expected.end();
      for (auto it = expected.begin(); it != expected.end() && match == expected.end(); ++it) {
        if (*it != nullptr && Matches(**it, values, record)) match = it;
      }
      FUZZ_CHECK(match != expected.end(), where + " is the row of no call of the burst");
      const RowCall& call = **match;
      *match = nullptr;
      models_[store].rows.push_back(
          {call.kind(), id, call.target().sessionId, call.Line(id, at), std::nullopt});
    }
    for (const RowCall* call : expected) {
      FUZZ_CHECK(call == nullptr, std::string("a burst: the row of a ") + call->name() +
                                      " is not in store " + std::to_string(store));
    }
  }

  static bool Matches(const RowCall& call, const Row& values, const std::optional<Row>& record) {
    if (values.size() != call.columns().size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!(values[i] == call.columns()[i].value)) return false;
    }
    if (call.record() == nullptr || !record) return call.record() == nullptr && !record;
    const std::vector<ExpectedColumn> slots = RecordColumns(*call.record());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!((*record)[i] == slots[i].value)) return false;
    }
    return true;
  }

  static std::string OverLimitLine(const char* call) {
    return std::string(call) + ": the texts pass the limit of " +
           std::to_string(gndd_store::kMaxCallTextBytes) + " bytes";
  }

  // At most this many calls at once: past the 64 rows one insert statement takes.
  static constexpr int kMaxBurst = 72;
  // Posts per input; a SendInit with a session past them is not made.
  static constexpr int kMaxPosts = 16;

  Process& p_;
  CallScript script_;
  int calls_ = 0, posts_ = 0;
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
