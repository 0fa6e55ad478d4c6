// A child process writes from several threads and is killed in the middle; the store it
// leaves must hold every row whose call returned, nothing half-written, and batches that
// match the store exactly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "child_process.h"
#include "crash_rows.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr auto kChildTimeout = std::chrono::seconds(60);
// Acknowledged calls to wait for before the kill; several forced uploads happen by then.
constexpr std::size_t kAcksBeforeKill = 400;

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
  ChildProcess child({STORE_CHILD_PATH, "crash-writes", dir.string(), "4"});
  EXPECT_TRUE(child.started());
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
  std::size_t acks = 0;
  while (acks < kAcksBeforeKill && std::chrono::steady_clock::now() < deadline) {
    const auto line = child.ReadLine(kChildTimeout);
    if (!line) break;
    if (line->rfind("event ", 0) == 0) result.ackedEvents.insert(line->substr(6)), ++acks;
    if (line->rfind("report ", 0) == 0) result.ackedReports.insert(line->substr(7)), ++acks;
    if (*line == "post") ++result.ackedPosts;
  }
  child.Kill();
  const int status = child.Wait();
  EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";
  EXPECT_GE(acks, kAcksBeforeKill) << "the child stopped acknowledging";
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
    const auto lines = ReadLines(gndd_store::OutboxPath(dir.path()) / batch.fileName);
    ASSERT_FALSE(lines.empty()) << batch.fileName;
    EXPECT_EQ(static_cast<std::int64_t>(lines.size()) - 1, batch.rowCount) << batch.fileName;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto row = nlohmann::json::parse(lines[i]);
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

TEST(Durability, OrderlyExitClosesTheStoreAndReopeningRemovesOnlyUncommittedBatchFiles) {
  TempDir dir;
  {
    ChildProcess child({STORE_CHILD_PATH, "post", dir.path().string()});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.ReadAll(kChildTimeout), "post\n");
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Closed cleanly: the write-ahead log was checkpointed into the database and removed.
  const fs::path database = gndd_store::DatabasePath(dir.path());
  EXPECT_FALSE(fs::exists(database.string() + "-wal"));

  const fs::path outbox = gndd_store::OutboxPath(dir.path());
  const auto committed = BatchFiles(dir.path());
  ASSERT_EQ(committed.size(), 1u);
  const std::string committedContent = ReadBytes(committed[0]);
  // What a post killed between its rename and its commit, or during its write, leaves.
  std::ofstream(outbox / "batch-00000002.ndjson") << "{}\n";
  std::ofstream(outbox / ".batch-00000003.ndjson.tmp") << "{";
  std::ofstream(outbox / "unrelated.txt") << "kept";

  DiagnosticCapture diagnostics;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(BatchFiles(dir.path()), committed);
  EXPECT_EQ(ReadBytes(committed[0]), committedContent);
  EXPECT_FALSE(fs::exists(outbox / ".batch-00000003.ndjson.tmp"));
  EXPECT_TRUE(fs::exists(outbox / "unrelated.txt"));
  EXPECT_NE(diagnostics.Joined().find("removed batch-00000002.ndjson"), std::string::npos)
      << diagnostics.Joined();

  // The number of the removed file is free again and goes to the next real batch.
  ASSERT_EQ(gndd::EventCount(handle, "next", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), 0);
  const auto lines = ReadLines(outbox / "batch-00000002.ndjson");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["event_id"], "next");
}

}  // namespace
