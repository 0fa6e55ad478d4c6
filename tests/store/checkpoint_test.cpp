// The store's own checkpoints: its log is copied into the database while calls go on
// committing, and it starts over once a checkpoint has taken in all of it; a log that started
// over holds the store's id again (what the next open checks it against).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gndd_store/diagnostics.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

constexpr int kMaxRounds = 60;  // far more than a checkpoint takes: 1,000 frames of the log

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// A write-ahead log as its header and frames tell it.
struct Log {
  std::uint32_t checkpointSequence = 0;  // counts the times it started over
  std::set<std::uint32_t> pages;         // pages of the frames since it last started over
};

Log ReadLog(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  Log log;
  if (bytes.size() < 32) return log;
  const std::uint32_t pageSize = BigEndian(bytes, 8);
  log.checkpointSequence = BigEndian(bytes, 12);
  const std::uint32_t salt1 = BigEndian(bytes, 16), salt2 = BigEndian(bytes, 20);
  // Frames written before the log started over carry the salts of the run before.
  for (std::size_t at = 32; at + 24 + pageSize <= bytes.size(); at += 24 + pageSize) {
    if (BigEndian(bytes, at + 8) != salt1 || BigEndian(bytes, at + 12) != salt2) break;
    log.pages.insert(BigEndian(bytes, at));
  }
  return log;
}

struct Callers {
  const char* name;
  int threads;
  int eventsEach;  // a round's
};

void PrintTo(const Callers& value, std::ostream* out) { *out << value.name; }

class TheLogOfALongRun : public ::testing::TestWithParam<Callers> {};

TEST_P(TheLogOfALongRun, StartsOverAndHoldsTheStoresIdAgain) {
  const Callers& param = GetParam();
  TempDir dir;
  const StatisticHandle handle = OpenSession(dir.path());
  ASSERT_NE(handle, 0u);
  const fs::path database = gndd_store::DatabasePath(dir.path());
  const fs::path logFile = database.string() + "-wal";
  const std::uint32_t identityPage = RootPage(database, "store_identity");
  const std::uint32_t startedAt = ReadLog(logFile).checkpointSequence;

  int rounds = 0;
  Log log;
  int events = 0;
  for (; rounds < kMaxRounds; ++rounds) {
    std::vector<std::thread> threads;
    for (int t = 0; t < param.threads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < param.eventsEach; ++i) {
          const std::string id =
              std::to_string(rounds) + "-" + std::to_string(t) + "-" + std::to_string(i);
          EXPECT_EQ(
              gndd::EventCount(handle, id.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 1),
              gndd_store::kRecorded);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    events += param.threads * param.eventsEach;
    log = ReadLog(logFile);
    if (log.checkpointSequence != startedAt) break;
  }
  ASSERT_LT(rounds, kMaxRounds) << "the log never started over";
  // The commit that started the log over wrote the store's id into it before it returned.
  EXPECT_EQ(log.pages.count(identityPage), 1u);
  auto reader = ReadStore(dir.path());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Counts().events, events);
  EXPECT_EQ(reader->IntegrityCheck(), "ok");
}

INSTANTIATE_TEST_SUITE_P(Store, TheLogOfALongRun,
                         ::testing::Values(Callers{"OneCaller", 1, 200},
                                           Callers{"EightCallers", 8, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
