// Forced uploads: one batch file per post, holding exactly the session's unposted rows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "batch_lines.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace store_test;

namespace {

// Drives the library through its public calls in a temporary folder, then checks the result twice:
// in the batch files, parsed line by line as JSON, and in the database, read back through
// ReadStore. The tests on one thread record rows first and then call SendInit, which posts what is
// still unposted at that time; the last test does both at once and ends with one more post. The
// first line of a batch file is its header, so the rows start at index 1. Each test has its own
// folder and sessions, and no state is shared between them.
std::vector<json> ParseLines(const fs::path& file) { return BatchLines(file); }

TEST(Posting, ForcedUploadWritesOneBatchOfEverythingUnpostedAndMarksItPosted) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  RecordFixture phone("356938035643809");
  // Nothing creates this file. SendData still records a row for it, whose status comes out as
  // "missing" below.
  const WideString dataFile = ToHostText(dir.path() / "ubdg.log");
  ASSERT_EQ(gndd::SendDevInfo(handle, phone.get()), gndd_store::kRecorded);
  ASSERT_EQ(gndd::SendDevInfo(handle, nullptr), gndd_store::kRecorded);
  ASSERT_EQ(gndd::EventCount(handle, "1001", nullptr, phone.get(), 0, "", 0, "x", 1), 0);
  ASSERT_EQ(gndd::EventCount(handle, "\xff\x01", "", nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendData(handle, dataFile.c_str()), gndd_store::kRecorded);

  // Posts the five calls above. The 3 is the caller's own value, kept with the upload and
  // unrelated to the batch id or the row count.
  ASSERT_EQ(gndd::SendInit(handle, 3), gndd_store::kRecorded);

  const auto files = BatchFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  // The batch id, then a number of the file's own: no two files ever share a name.
  const std::string name = files[0].filename().string();
  // "batch-" is 6 characters, the padded id 8 and the dash 1, so the file's own number starts at
  // 15. Its 16 hex digits end at 30, which puts the suffix at 31.
  const std::string unique = name.substr(15, 16);
  EXPECT_EQ(name.rfind("batch-00000001-", 0), 0u) << name;
  EXPECT_EQ(unique.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
  EXPECT_EQ(name.substr(31), ".ndjson") << name;
  const auto rows = ParseLines(files[0]);
  // One header and five rows. row_count leaves the header out, hence 5 there and 6 here.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0]["kind"], "batch");
  EXPECT_EQ(rows[0]["batch_id"], 1);
  EXPECT_EQ(rows[0]["row_count"], 5);
  EXPECT_EQ(rows[0]["session"]["handle"], handle);
  EXPECT_EQ(rows[0]["session"]["channel_id"], "channel-9");
  EXPECT_EQ(rows[0]["session"]["app_key_fingerprint"].get<std::string>().size(), 16u);
  EXPECT_EQ(rows[1]["kind"], "device_report");
  EXPECT_EQ(rows[1]["record"]["imei"], "356938035643809");
  EXPECT_EQ(rows[1]["record"]["spare_text"], "");
  EXPECT_EQ(rows[1]["record"].size(), 13u) << "every slot";
  // The report sent with a null record keeps its row, so a call without a record can still be told
  // from no call.
  EXPECT_TRUE(rows[2]["record"].is_null());
  EXPECT_EQ(rows[3]["kind"], "event");
  EXPECT_EQ(rows[3]["event_id"], "1001");
  // This event had null data and an empty code. The file must keep the two apart, as JSON null and
  // as "".
  EXPECT_TRUE(rows[3]["data"].is_null());
  EXPECT_EQ(rows[3]["event_code"], "");
  EXPECT_EQ(rows[3]["record"]["detail2"], "Pixel 8");
  EXPECT_EQ(rows[4]["event_id"], json({{"hex", "ff01"}}));  // not UTF-8: its bytes, in hex
  EXPECT_EQ(rows[4]["data"], "");
  EXPECT_EQ(rows[5]["kind"], "data_file");
  EXPECT_EQ(rows[5]["status"], "missing");

  auto reader = ReadStore(dir.path());
  const auto batches = reader->Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].rowCount, 5);
  // The file alone does not show that the rows were marked. If they stayed unposted, the next
  // SendInit would send them again.
  EXPECT_EQ(reader->Counts().unposted, 0);
  for (const auto& event : reader->Events()) EXPECT_EQ(event.batchId, 1);
  for (const auto& report : reader->DeviceReports()) EXPECT_EQ(report.batchId, 1);
  for (const auto& file : reader->DataFiles()) EXPECT_EQ(file.batchId, 1);
  const auto uploads = reader->Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].outcome, "posted");
  EXPECT_EQ(uploads[0].batchId, 1);
  EXPECT_EQ(uploads[0].value, 3);
}

TEST(Posting, NothingNewPostsNoFileAndLaterRowsGoToTheNextBatch) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(gndd::EventCount(handle, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), 0);
  // Nothing is new since the first post. The call still succeeds and is kept as an upload with
  // outcome "empty", but it makes no file and uses up no batch id, so the third post gets 2.
  ASSERT_EQ(gndd::SendInit(handle, 1), 0);
  ASSERT_EQ(gndd::EventCount(handle, "b", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(handle, 1), 0);

  const auto files = BatchFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  // Relies on BatchFiles giving the files in batch order.
  EXPECT_EQ(ParseLines(files[0]).at(1)["event_id"], "a");
  const auto second = ParseLines(files[1]);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1]["event_id"], "b");
  const auto uploads = ReadStore(dir.path())->Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].outcome, "posted");
  EXPECT_EQ(uploads[1].outcome, "empty");
  EXPECT_FALSE(uploads[1].batchId.has_value());
  EXPECT_EQ(uploads[2].batchId, 2);
}

TEST(Posting, OnlyTheCallingSessionsRowsArePosted) {
  TempDir dir;
  const StatisticHandle first = OpenSession(dir.path());
  // Both sessions use one folder and so one database, where only the handle tells their rows
  // apart.
  const StatisticHandle second = OpenSession(dir.path());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_EQ(gndd::EventCount(first, "first", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::EventCount(second, "second", nullptr, nullptr, 0, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(gndd::SendInit(second, 1), 0);

  const auto files = BatchFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  const auto rows = ParseLines(files[0]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["session"]["handle"], second);
  EXPECT_EQ(rows[1]["event_id"], "second");
  const auto events = ReadStore(dir.path())->Events();
  // The first session's event must stay unposted, ready for a post of its own.
  EXPECT_FALSE(events[0].batchId.has_value());
  EXPECT_TRUE(events[1].batchId.has_value());
}

TEST(Posting, ConcurrentWritersAndUploadsPostEveryRowExactlyOnce) {
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  constexpr int kWriters = 4;
  constexpr int kEventsEach = 150;
  constexpr int kPosters = 2;
  constexpr int kPostsEach = 20;

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // w is copied because the loop changes it while the thread runs. The rest may be references,
    // as every thread is joined before they go out of scope.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEventsEach; ++i) {
        // Ids such as "2-17" are unique across writers, which lets the map below count how often
        // each row was posted.
        const std::string id = std::to_string(w) + "-" + std::to_string(i);
        EXPECT_EQ(gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
                  gndd_store::kRecorded);
      }
    });
  }
  for (int p = 0; p < kPosters; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPostsEach; ++i) {
        // A post that finds nothing new returns kRecorded too, so posters that get ahead of the
        // writers do not fail here.
        EXPECT_EQ(gndd::SendInit(handle, i), gndd_store::kRecorded);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The posters may finish before the writers do. Without this post after the joins, late rows
  // could remain and the unposted count below would not be 0.
  ASSERT_EQ(gndd::SendInit(handle, 0), gndd_store::kRecorded);  // whatever is left

  std::map<std::string, int> posted;
  auto reader = ReadStore(dir.path());
  const auto batches = reader->Batches();
  // Each batch has its file and no file is left over. Empty posts add to neither side.
  ASSERT_EQ(batches.size(), BatchFiles(dir.path()).size());
  for (const auto& batch : batches) {
    const auto rows = ParseLines(gndd_store::OutboxPath(dir.path()) / batch.fileName);
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()) - 1, batch.rowCount);
    for (std::size_t i = 1; i < rows.size(); ++i) ++posted[rows[i]["event_id"]];
  }
  // 4 writers times 150 events make 600 ids: fewer would mean lost rows, and a count above 1 a row
  // posted twice.
  EXPECT_EQ(posted.size(), static_cast<std::size_t>(kWriters * kEventsEach));
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(reader->Counts().unposted, 0);
  // 2 posters times 20 posts, and the last one, make 41 uploads, empty ones included.
  EXPECT_EQ(reader->Uploads().size(), static_cast<std::size_t>(kPosters * kPostsEach + 1));
}

}  // namespace
