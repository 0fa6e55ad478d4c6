// The store's limits: how much text one call may carry, and how large a batch grows. A call
// over the limit is refused on its own; it never keeps later rows from being posted.
#include "gndd_store/limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gndd_store/batch_file.h"
#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr std::size_t kLimit = gndd_store::kMaxCallTextBytes;

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = OpenSession(dir_.path());
    ASSERT_NE(handle_, 0u);
  }

  // The rows of every batch file, by event id, and how many files there were.
  std::map<std::string, int> PostedEvents(std::size_t& files) {
    std::map<std::string, int> posted;
    const auto batches = BatchFiles(dir_.path());
    files = batches.size();
    for (const auto& file : batches) {
      gndd_store::BatchFile batch;
      std::string reason;
      EXPECT_TRUE(gndd_store::ReadBatchFile(file, batch, reason)) << file << ": " << reason;
      EXPECT_LE(batch.rows.size(), gndd_store::kMaxBatchRows) << file;
      for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        // Once the lines before it hold the byte limit, a batch takes no further row.
        EXPECT_LT(batch.rowStarts[i], gndd_store::kMaxBatchBytes) << file << " row " << i;
        ++posted[batch.rows[i]["event_id"].get<std::string>()];
      }
    }
    return posted;
  }

  TempDir dir_;
  StatisticHandle handle_ = 0;
};

// Texts of a call, `sizes[i]` bytes each, spread over its slots.
struct Load {
  const char* name;
  std::size_t eventId, data, imei;
  int expected;
};

void PrintTo(const Load& value, std::ostream* out) { *out << value.name; }

class TextLimit : public Limits, public ::testing::WithParamInterface<Load> {};

TEST_P(TextLimit, ACallOverTheLimitIsNotRecordedAndSaysSo) {
  const Load& load = GetParam();
  const std::string id(load.eventId, 'i'), data(load.data, 'd');
  RecordFixture phone(std::string(load.imei, '3'));
  // Only the identity counts with the texts above.
  const char* identity = phone.record().imei;
  devinfo::ForEachSlot([](const devinfo::Slot&, const char*& text) { text = nullptr; },
                       devinfo::kSkipSlot, phone.record());
  phone.record().imei = identity;
  DiagnosticCapture diagnostics;
  EXPECT_EQ(gndd::EventCount(handle_, id.c_str(), data.c_str(), load.imei ? phone.get() : nullptr,
                             0, nullptr, 0, nullptr, 1),
            load.expected);
  const bool refused = load.expected == gndd_store::kNotRecorded;
  EXPECT_EQ(diagnostics.Joined().find("pass the limit of 1048576 bytes") != std::string::npos,
            refused)
      << diagnostics.Joined();
  EXPECT_EQ(ReadStore(dir_.path())->Counts().events, refused ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Store, TextLimit,
    ::testing::Values(Load{"OneTextAtTheLimit", 0, kLimit, 0, gndd_store::kRecorded},
                      Load{"OneTextOverIt", 0, kLimit + 1, 0, gndd_store::kNotRecorded},
                      Load{"TextsTogetherAtTheLimit", kLimit / 2, kLimit / 4, kLimit / 4,
                           gndd_store::kRecorded},
                      Load{"TextsTogetherOverIt", kLimit / 2, kLimit / 4, kLimit / 4 + 1,
                           gndd_store::kNotRecorded},
                      Load{"AHugeText", 0, 64 * kLimit, 0, gndd_store::kNotRecorded}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Limits, InitWithTextsOverTheLimitRefuses) {
  const std::string extra(kLimit + 1, 'x');
  const WideString dataDir = dir_.HostDir();
  DiagnosticCapture diagnostics;
  EXPECT_EQ(gndd::Init(dataDir.c_str(), 0, kTestKey, "1", 0, 0, "c", "en-US", 255, extra.c_str()),
            0u);
  EXPECT_NE(diagnostics.Joined().find("pass the limit"), std::string::npos);
}

TEST_F(Limits, LargeRowsAreSpreadOverBatchesOfBoundedSizeAndEveryRowIsPostedOnce) {
  // Rows near the text limit: a batch holds about four of them.
  const std::string data(kLimit - 64, 'd');
  constexpr int kRows = 11;
  for (int i = 0; i < kRows; ++i) {
    const std::string id = "big-" + std::to_string(i);
    ASSERT_EQ(
        gndd::EventCount(handle_, id.c_str(), data.c_str(), nullptr, 0, nullptr, 0, nullptr, 1),
        gndd_store::kRecorded);
  }
  ASSERT_EQ(gndd::EventCount(handle_, "small", "x", nullptr, 0, nullptr, 0, nullptr, 1),
            gndd_store::kRecorded);
  ASSERT_EQ(gndd::SendInit(handle_, 1), gndd_store::kRecorded);

  std::size_t files = 0;
  const auto posted = PostedEvents(files);
  EXPECT_EQ(posted.size(), static_cast<std::size_t>(kRows + 1));
  for (const auto& [id, times] : posted) EXPECT_EQ(times, 1) << id;
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(ReadStore(dir_.path())->Counts().unposted, 0);
  EXPECT_EQ(ReadStore(dir_.path())->Uploads().size(), 1u);
}

TEST_F(Limits, ABatchHoldsAtMostTheRowLimit) {
  const std::size_t rows = gndd_store::kMaxBatchRows + 1;
  // From several threads, so that the rows share commits: one at a time, ten thousand
  // commits are most of the suite's time on slow file systems.
  constexpr std::size_t kCallers = 8;
  std::atomic<std::size_t> refused{0};
  std::vector<std::thread> callers;
  for (std::size_t first = 0; first < kCallers; ++first) {
    callers.emplace_back([&, first] {
      for (std::size_t i = first; i < rows; i += kCallers) {
        const std::string id = std::to_string(i);
        if (gndd::EventCount(handle_, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1) !=
            gndd_store::kRecorded) {
          ++refused;
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_EQ(refused.load(), 0u);
  ASSERT_EQ(gndd::SendInit(handle_, 1), gndd_store::kRecorded);
  std::size_t files = 0;
  EXPECT_EQ(PostedEvents(files).size(), rows);
  EXPECT_EQ(files, 2u);
}

}  // namespace
