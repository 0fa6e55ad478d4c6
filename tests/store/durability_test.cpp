// A child process writes from several threads and is killed in the middle; the store it
// leaves must hold every row whose call returned, nothing half-written, and batches that
// match the store exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "batch_lines.h"
#include "crash_rows.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "gndd_store/tuning.h"
#include "numora_testing/child_process.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;
using numora_testing::ChildExit;
using numora_testing::ChildProcess;

namespace {

constexpr auto kChildTimeout = std::chrono::seconds(60);
// Acknowledged calls and forced uploads to wait for before the kill. Both are counted, not
// assumed from each other: how the child's threads share the cores decides how many uploads
// come with a number of calls.
constexpr std::size_t kAcksBeforeKill = 400;
constexpr int kPostsBeforeKill = 3;

struct ParsedId {
  int thread = 0;
  long index = 0;
};

std::optional<ParsedId> ParseId(const std::string& id) {
  ParsedId parsed;
  char tail = 0;
  if (std::sscanf(id.c_str(), "t%d-%ld%c", &parsed.thread, &parsed.index, &tail) != 2) {
    return std::nullopt;
  }
  return parsed;
}

void ExpectRecordNames(const gndd_store::DeviceRecord& record, const std::string& id) {
  EXPECT_EQ(record.imei, "imei-" + id);
  EXPECT_EQ(record.detail2, "model-" + id);
  EXPECT_EQ(record.detail4, "model-" + id);
  EXPECT_EQ(record.macText, "mac-" + id);
  EXPECT_EQ(record.spareText, "");
}

struct ChildResult {
  std::set<std::string> ackedEvents, ackedReports;
  int ackedPosts = 0;
};

ChildResult RunAndKill(const fs::path& dir) {
  ChildResult result;
  ChildProcess child(STORE_CHILD_PATH, {"crash-writes", dir.string(), "4"});
  EXPECT_TRUE(child.started());
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
  std::size_t acks = 0;
  while ((acks < kAcksBeforeKill || result.ackedPosts < kPostsBeforeKill) &&
         std::chrono::steady_clock::now() < deadline) {
    const auto line = child.ReadLine(kChildTimeout);
    if (!line) break;
    if (line->rfind("event ", 0) == 0) result.ackedEvents.insert(line->substr(6)), ++acks;
    if (line->rfind("report ", 0) == 0) result.ackedReports.insert(line->substr(7)), ++acks;
    if (*line == "post") ++result.ackedPosts;
  }
  child.Kill();
  EXPECT_TRUE(child.Wait().killed) << "the child ended before it was killed";
  EXPECT_GE(acks, kAcksBeforeKill) << "the child stopped acknowledging";
  EXPECT_GE(result.ackedPosts, kPostsBeforeKill) << "the child stopped posting";
  return result;
}

TEST(Durability, KilledWriterLeavesEveryReturnedRowWholeAndNoDuplicatedBatch) {
  TempDir dir;
  const ChildResult child = RunAndKill(dir.path());
  ASSERT_GT(child.ackedPosts, 0);

  // Reopening runs the store's recovery, as the next start of a host would.
  DiagnosticCapture quiet;
  ASSERT_NE(OpenSession(dir.path()), 0u);
  auto reader = ReadStore(dir.path());
  ASSERT_EQ(reader->IntegrityCheck(), "ok");

  std::map<std::string, gndd_store::EventRow> events;
  for (auto& event : reader->Events()) {
    ASSERT_TRUE(event.eventId.has_value());
    const std::string id = *event.eventId;
    const auto parsed = ParseId(id);
    ASSERT_TRUE(parsed) << id;
    const crash_rows::Row expected = crash_rows::MakeRow(parsed->thread, parsed->index);
    SCOPED_TRACE(id);
    EXPECT_EQ(event.data, expected.data);
    EXPECT_EQ(event.eventCode, expected.eventCode);
    EXPECT_EQ(event.extra, std::nullopt);
    EXPECT_EQ(event.count, 1);
    EXPECT_EQ(event.record.has_value(), parsed->index % 2 == 0);
    if (event.record) ExpectRecordNames(*event.record, id);
    EXPECT_TRUE(events.emplace(id, std::move(event)).second) << "duplicated";
  }
  std::set<std::string> reports;
  for (const auto& report : reader->DeviceReports()) {
    ASSERT_TRUE(report.record.has_value());
    const std::string id = report.record->imei.value_or("").substr(5);
    ExpectRecordNames(*report.record, id);
    EXPECT_TRUE(reports.insert(id).second) << "duplicated " << id;
  }
  for (const std::string& id : child.ackedEvents) EXPECT_TRUE(events.count(id)) << "lost " << id;
  for (const std::string& id : child.ackedReports) EXPECT_TRUE(reports.count(id)) << "lost " << id;

  // Files and batches match one to one, and each posted row is in its own batch's file only.
  const auto batches = reader->Batches();
  EXPECT_GE(batches.size(), static_cast<std::size_t>(child.ackedPosts));
  std::set<std::string> names;
  for (const auto& batch : batches) names.insert(batch.fileName);
  std::set<std::string> onDisk;
  for (const auto& file : BatchFiles(dir.path())) onDisk.insert(file.filename().string());
  EXPECT_EQ(onDisk, names);
  EXPECT_TRUE(fs::is_empty(gndd_store::OutboxPath(dir.path())) ||
              std::all_of(fs::directory_iterator(gndd_store::OutboxPath(dir.path())),
                          fs::directory_iterator(),
                          [](const fs::directory_entry& entry) {
                            return entry.path().extension() == ".ndjson" &&
                                   entry.path().filename().string()[0] != '.';
                          }))
      << "a temporary was left in the outbox";

  std::map<std::string, std::int64_t> postedIn;  // event id -> batch whose file holds it
  for (const auto& batch : batches) {
    const auto lines = BatchLines(gndd_store::OutboxPath(dir.path()) / batch.fileName);
    ASSERT_FALSE(lines.empty()) << batch.fileName;
    EXPECT_EQ(static_cast<std::int64_t>(lines.size()) - 1, batch.rowCount) << batch.fileName;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto& row = lines[i];
      if (row["kind"] != "event") continue;
      const std::string id = row["event_id"].get<std::string>();
      EXPECT_TRUE(postedIn.emplace(id, batch.id).second) << id << " posted twice";
    }
  }
  for (const auto& [id, event] : events) {
    const auto posted = postedIn.find(id);
    if (event.batchId) {
      ASSERT_NE(posted, postedIn.end()) << id << " marked posted but in no file";
      EXPECT_EQ(posted->second, *event.batchId) << id;
    } else {
      EXPECT_EQ(posted, postedIn.end()) << id << " in a file but not marked posted";
    }
  }
}

void ExpectOrderlyExit(ChildProcess& child) {
  const ChildExit status = child.Wait();
  EXPECT_TRUE(status.exited && status.code == 0) << "exit code " << status.code;
}

// The synchronous setting of each commit that had to reach the disk, as the hook saw it.
std::mutex durableMutex;
std::vector<int> durableLevels;

void NoteDurableCommit(int synchronous) {
  const std::lock_guard lock(durableMutex);
  durableLevels.push_back(synchronous);
}

// A post that returned survives a power loss: its commit is flushed (synchronous FULL at the
// moment it runs, not only asked for), and so is the outbox's recovery at open.
TEST(Durability, PostsAndTheOutboxRecoveryCommitWithAFullFlush) {
  struct Unhook {
    ~Unhook() { gndd_store::SetDurableCommitHookForTesting(nullptr); }
  } unhook;
  durableLevels.clear();
  gndd_store::SetDurableCommitHookForTesting(NoteDurableCommit);
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(gndd::EventCount(handle, "1001", nullptr, nullptr, 0, "", 0, "x", 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);  // a batch
  ASSERT_EQ(gndd::SendInit(handle, 1), gndd_store::kRecorded);  // nothing left: "empty"
  gndd_store::SetDurableCommitHookForTesting(nullptr);

  const std::lock_guard lock(durableMutex);
  constexpr int kFull = 2;
  EXPECT_EQ(durableLevels, std::vector<int>({kFull, kFull, kFull}))
      << "the recovery at open, the batch, the empty upload";
}

TEST(Durability, CallsMadeWhileTheProcessExitsAreStillCommitted) {
  TempDir dir;
  std::set<std::string> acked;
  std::vector<std::string> failed;
  {
    ChildProcess child(STORE_CHILD_PATH, {"exit-while-writing", dir.path().string(), "8"});
    ASSERT_TRUE(child.started());
    while (const auto line = child.ReadLine(kChildTimeout)) {
      if (line->rfind("event ", 0) == 0) acked.insert(line->substr(6));
      if (line->rfind("report ", 0) == 0) acked.insert(line->substr(7));
      if (line->rfind("failed ", 0) == 0) failed.push_back(line->substr(7));
    }
    ExpectOrderlyExit(child);
  }
  EXPECT_GE(acked.size(), 200u);
  EXPECT_TRUE(failed.empty()) << failed.size() << " calls failed while the process exited, "
                              << "the first " << failed.front();

  // The next open recovers what the exit left in the write-ahead log.
  DiagnosticCapture quiet;
  ASSERT_NE(OpenSession(dir.path()), 0u);
  auto reader = ReadStore(dir.path());
  ASSERT_EQ(reader->IntegrityCheck(), "ok");
  std::set<std::string> stored;
  for (const auto& event : reader->Events()) stored.insert(event.eventId.value_or(""));
  for (const auto& report : reader->DeviceReports()) {
    stored.insert(report.record->imei.value_or("").substr(5));
  }
  for (const std::string& id : acked) EXPECT_TRUE(stored.count(id)) << "lost " << id;
}

TEST(Durability, OrderlyExitCheckpointsTheStoreAndReopeningRemovesOnlyItsOwnTemporaries) {
  TempDir dir;
  {
    ChildProcess child(STORE_CHILD_PATH, {"post", dir.path().string()});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.ReadAll(kChildTimeout), "post\n");
    ExpectOrderlyExit(child);
  }
  // Checkpointed: the database file alone holds everything.
  TempDir copy;
  fs::copy_file(gndd_store::DatabasePath(dir.path()), gndd_store::DatabasePath(copy.path()));
  EXPECT_EQ(ReadStore(copy.path())->Counts().events, 3);

  const fs::path outbox = gndd_store::OutboxPath(dir.path());
  const auto committed = BatchFiles(dir.path());
  ASSERT_EQ(committed.size(), 1u);
  const std::string committedContent = ReadBytes(committed[0]);
  // Appended: g++ 12 at -O3 takes "." + std::string&& for an overlapping copy (-Wrestrict).
  const std::string ownTemporary =
      std::string(".").append(committed[0].filename().string()) + ".tmp";
  // What a post killed during its write leaves, and files that are not the store's.
  std::ofstream(outbox / ownTemporary) << "{";
  std::ofstream(outbox / ".batch-00000003.ndjson.tmp") << "{";
  std::ofstream(outbox / ".notes.tmp") << "kept";
  std::ofstream(outbox / "batch-00000009.ndjson", std::ios::binary) << "{}\n";
  std::ofstream(outbox / "unrelated.txt") << "kept";
  // Wine makes no link that its programs can see: there the case is left out.
  const bool linked = MakeLink(dir.path() / "elsewhere", outbox / ".batch-00000004.ndjson.tmp");

  DiagnosticCapture diagnostics;
  ASSERT_NE(OpenSession(dir.path()), 0u);
  EXPECT_EQ(ReadBytes(committed[0]), committedContent);
  EXPECT_FALSE(fs::exists(outbox / ownTemporary));
  EXPECT_FALSE(fs::exists(outbox / ".batch-00000003.ndjson.tmp"));
  for (const char* kept : {".notes.tmp", "batch-00000009.ndjson", "unrelated.txt"}) {
    EXPECT_TRUE(fs::exists(outbox / kept)) << kept;
  }
  if (linked) {
    EXPECT_TRUE(IsLink(outbox / ".batch-00000004.ndjson.tmp"));
  }
  EXPECT_NE(diagnostics.Joined().find("removed " + ownTemporary), std::string::npos)
      << diagnostics.Joined();
  EXPECT_EQ(ReadBytes(outbox / "batch-00000009.ndjson"), "{}\n");
}

// A post whose file reached the outbox but whose commit was lost (the process died between
// the two, or the machine lost power before the log reached the disk): the store is put back
// as it was at `lostFrom`, with the batch file still there. Its rows unchanged, the next open
// records the batch as it was meant to be; rows lost with it, the file is kept as it is.
// Either way the file is never touched and no later batch file takes its name.
struct LostCommit {
  const char* name;
  const char* lostFrom;  // "opened": the rows were lost too; "rows": only the post's commit
  bool adopted;
  bool format1 = false;  // the file as a store before the compact format wrote it
};

// The same batch in the format before the compact one: every row an object, its record whole.
std::string AsFormat1(const fs::path& file) {
  gndd_store::BatchFile batch;
  std::string reason;
  EXPECT_TRUE(gndd_store::ReadBatchFile(file, batch, reason)) << reason;
  nlohmann::json header = batch.header;
  header.erase("columns");
  header.erase("format");
  std::string content = header.dump();
  content += '\n';
  for (const auto& row : batch.rows) {
    content += row.dump();
    content += '\n';
  }
  return content;
}

void PrintTo(const LostCommit& value, std::ostream* out) { *out << value.name; }

class LostBatchCommit : public ::testing::TestWithParam<LostCommit> {};

// The database's files as they are now, to put back later; the outbox is left alone.
void SaveDatabase(const fs::path& dir, const fs::path& to) {
  for (const char* suffix : {"", "-wal"}) {
    const fs::path file = gndd_store::DatabasePath(dir).string() + suffix;
    if (fs::exists(file)) fs::copy_file(file, to / file.filename());
  }
}

void RestoreDatabase(const fs::path& from, const fs::path& dir) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::remove(gndd_store::DatabasePath(dir).string() + suffix);
  }
  for (const auto& entry : fs::directory_iterator(from)) {
    fs::copy_file(entry.path(), dir / entry.path().filename());
  }
}

TEST_P(LostBatchCommit, TheFileIsKeptAndItsNameNeverComesBack) {
  const LostCommit& param = GetParam();
  TempDir dir, gates, saved;
  {
    ChildProcess child(STORE_CHILD_PATH,
                       {"staged-post", dir.path().string(), gates.path().string()});
    ASSERT_TRUE(child.started());
    for (const char* stage : {"opened", "rows"}) {
      ASSERT_EQ(child.ReadLine(kChildTimeout), stage);
      // The child waits for its gate: the database is still between two calls.
      if (std::string(stage) == param.lostFrom) SaveDatabase(dir.path(), saved.path());
      std::ofstream(gates.path() / (stage == std::string("opened") ? "rows" : "post")) << "";
    }
    ASSERT_EQ(child.ReadLine(kChildTimeout), "post");
    ExpectOrderlyExit(child);
  }
  const auto files = BatchFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  const fs::path lost = files[0];
  if (param.format1) {
    const std::string old = AsFormat1(lost);
    std::ofstream(lost, std::ios::binary | std::ios::trunc) << old;
  }
  const std::string content = ReadBytes(lost);
  RestoreDatabase(saved.path(), dir.path());

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(ReadBytes(lost), content);
  auto reader = ReadStore(dir.path());
  const auto batches = reader->Batches();
  if (param.adopted) {
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].fileName, lost.filename());
    EXPECT_EQ(reader->Counts().unposted, 0);
    EXPECT_NE(diagnostics.Joined().find("recorded " + lost.filename().string()), std::string::npos)
        << diagnostics.Joined();
  } else {
    EXPECT_TRUE(batches.empty());
    EXPECT_NE(diagnostics.Joined().find("kept " + lost.filename().string()), std::string::npos)
        << diagnostics.Joined();
  }

  ASSERT_EQ(gndd::EventCount(handle, "next", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), 0);
  const auto after = BatchFiles(dir.path());
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(ReadBytes(lost), content);
  for (const auto& file : after) {
    if (file == lost) continue;
    // The id the lost batch carries stays its own too.
    EXPECT_EQ(file.filename().string().rfind("batch-00000002-", 0), 0u) << file;
    const auto lines = BatchLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["event_id"], "next");
  }
}

INSTANTIATE_TEST_SUITE_P(Store, LostBatchCommit,
                         ::testing::Values(LostCommit{"RowsUnchanged", "rows", true},
                                           LostCommit{"RowsLostToo", "opened", false},
                                           LostCommit{"Format1RowsUnchanged", "rows", true, true},
                                           LostCommit{"Format1RowsLostToo", "opened", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
