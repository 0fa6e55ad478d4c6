// Out of memory never aborts the host. Each case runs a session in a child process whose
// allocator fails the Nth allocation (once, or from then on), for many N, through C++'s
// operator new or through SQLite's allocator; the child must end normally (under ASan: with
// no leak), every call it saw succeed must be in the store, the store must be whole, and
// once memory is back the same process must record again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "batch_lines.h"
#include "failing_allocator.h"
#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/layout.h"
#include "store_test_support.h"

namespace fs = std::filesystem;
using namespace store_test;

namespace {

using failing_allocator::g_fault;
using failing_allocator::Source;

sqlite3_mem_methods g_sqliteDefault;

void* SqliteMalloc(int size) {
  return g_fault.Fails(Source::kSqlite) ? nullptr : g_sqliteDefault.xMalloc(size);
}

void* SqliteRealloc(void* old, int size) {
  return g_fault.Fails(Source::kSqlite) ? nullptr : g_sqliteDefault.xRealloc(old, size);
}

// Installed before SQLite starts; see main().
void InstallSqliteAllocator() {
  sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqliteDefault);
  sqlite3_mem_methods methods = g_sqliteDefault;
  methods.xMalloc = SqliteMalloc;
  methods.xRealloc = SqliteRealloc;
  sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

// What the child tells its parent, one byte per call: '1' recorded, '0' not.
constexpr int kCalls = 8;

// The session the child runs; returns the calls' outcomes. Allocates nothing itself.
void RunSession(const WideString& dataDir, const WideString& file, char outcome[kCalls]) {
  DevInfoRecord record{};
  record.imei = "356938035643809";
  record.detail2 = "Pixel 8";
  record.macText = "aa:bb:cc:dd:ee:01";
  const StatisticHandle handle =
      gndd::Init(dataDir.c_str(), 0, kTestKey, "1.0", 0, 0, "c", "en-US", 255, "");
  outcome[0] = handle != 0 ? '1' : '0';
  if (handle == 0) {
    std::memset(outcome + 1, '-', kCalls - 1);
    return;
  }
  const int results[] = {
      gndd::EventCount(handle, "with-record", "d", &record, 0, "c", 0, nullptr, 1),
      gndd::EventCount(handle, "plain", nullptr, nullptr, 0, nullptr, 0, "x", 1),
      gndd::SendDevInfo(handle, &record),
      gndd::SendData(handle, file.c_str()),
      gndd::SendInit(handle, 1),
      gndd::EventCount(handle, "after-post", "\xff", nullptr, 0, nullptr, 0, nullptr, 1),
      gndd::SendInit(handle, 2)};
  for (int i = 0; i < kCalls - 1; ++i) outcome[i + 1] = results[i] == 0 ? '1' : '0';
}

struct ChildRun {
  bool endedNormally = false;
  std::string outcome;  // kCalls characters
  bool recordsAfter = false;
  long allocations = 0;
  std::string status;
};

// Runs the session in a child with allocation `n` failing (0: none, only counting).
ChildRun RunChild(const fs::path& dir, Source source, long n, bool persistent) {
  const WideString dataDir = ToHostText(dir) + WIDE_TEXT("/");
  const WideString file = ToHostText(dir / "ubdg.log");
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    gndd_store::SetDiagnosticSink([](const char*) {});
    char message[kCalls + 2 + 24] = {};
    g_fault.source = source;
    g_fault.persistent = persistent && n != 0;
    g_fault.countdown = n == 0 ? -1 : n;  // counting down from -1 never reaches 0
    g_fault.counted = 0;
    g_fault.armed = true;
    RunSession(dataDir, file, message);
    g_fault.armed = false;
    const long counted = g_fault.counted.load();
    // Memory is back: the same process records again, in the store it opened or anew.
    const StatisticHandle handle =
        gndd::Init(dataDir.c_str(), 0, kTestKey, "1.0", 0, 0, "c", "en-US", 255, "");
    const bool again = handle != 0 && gndd::EventCount(handle, "recovered", nullptr, nullptr, 0,
                                                       nullptr, 0, nullptr, 1) == 0;
    message[kCalls] = again ? '1' : '0';
    std::snprintf(message + kCalls + 1, 24, "%ld", counted);
    if (::write(fds[1], message, sizeof message) != static_cast<ssize_t>(sizeof message)) {
      ::_exit(3);
    }
    std::exit(0);  // an ordinary exit: static destructors and, under ASan, the leak check
  }
  ::close(fds[1]);
  char message[kCalls + 2 + 24] = {};
  const bool read = pid > 0 && ::read(fds[0], message, sizeof message) == sizeof message;
  ::close(fds[0]);
  int status = 0;
  ChildRun run;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    run.endedNormally = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.status = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                     : "exit " + std::to_string(WEXITSTATUS(status));
  }
  run.outcome.assign(message, kCalls);
  run.recordsAfter = message[kCalls] == '1';
  run.allocations = std::atol(message + kCalls + 1);
  return run;
}

// The store after a child: whole, holding what the child saw recorded, its batches and
// files one to one, and nothing half-written in the outbox.
void ExpectStoreIntact(const fs::path& dir, const ChildRun& run) {
  auto reader = ReadStore(dir);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->IntegrityCheck(), "ok");
  std::set<std::string> events;
  for (const auto& event : reader->Events()) events.insert(event.eventId.value_or("(null)"));
  const char* ids[] = {"with-record", "plain"};
  for (int i = 0; i < 2; ++i) {
    if (run.outcome[i + 1] == '1') {
      EXPECT_TRUE(events.count(ids[i])) << "lost " << ids[i];
    }
  }
  if (run.outcome[6] == '1') {
    EXPECT_TRUE(events.count("after-post"));
  }
  if (run.outcome[3] == '1') {
    EXPECT_GE(reader->DeviceReports().size(), 1u);
  }
  std::set<std::string> named;
  for (const auto& batch : reader->Batches()) {
    named.insert(batch.fileName);
    const auto lines = BatchLines(gndd_store::OutboxPath(dir) / batch.fileName);
    EXPECT_EQ(static_cast<std::int64_t>(lines.size()) - 1, batch.rowCount) << batch.fileName;
  }
  std::set<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(gndd_store::OutboxPath(dir))) {
    onDisk.insert(entry.path().filename().string());
  }
  EXPECT_EQ(onDisk, named);
}

// Which N to fail: every one at first (where Init sets up), then spread over the rest.
std::vector<long> Choices(long total, std::size_t dense, std::size_t spread) {
  std::vector<long> choices;
  for (long n = 1; n <= total && choices.size() < dense; ++n) choices.push_back(n);
  for (std::size_t i = 1; i <= spread; ++i) {
    choices.push_back(static_cast<long>(dense) +
                      static_cast<long>((total - static_cast<long>(dense)) *
                                        static_cast<double>(i) / static_cast<double>(spread)));
  }
  choices.erase(
      std::remove_if(choices.begin(), choices.end(), [&](long n) { return n < 1 || n > total; }),
      choices.end());
  std::sort(choices.begin(), choices.end());
  choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
  return choices;
}

struct Mode {
  const char* name;
  Source source;
  bool persistent;
};

void PrintTo(const Mode& value, std::ostream* out) { *out << value.name; }

class OutOfMemory : public ::testing::TestWithParam<Mode> {};

TEST_P(OutOfMemory, NeverAbortsNeverLeaksAndLeavesTheStoreWhole) {
  const Mode& mode = GetParam();
  long total = 0;
  {
    TempDir dir;
    std::ofstream(dir.path() / "ubdg.log") << "statistics";
    const ChildRun counting = RunChild(dir.path(), mode.source, 0, false);
    ASSERT_TRUE(counting.endedNormally) << counting.status;
    ASSERT_EQ(counting.outcome, std::string(kCalls, '1'));
    total = counting.allocations;
  }
  ASSERT_GT(total, 10);
  int failedCalls = 0;
  for (const long n : Choices(total, 40, 60)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    TempDir dir;
    std::ofstream(dir.path() / "ubdg.log") << "statistics";
    const ChildRun run = RunChild(dir.path(), mode.source, n, mode.persistent);
    ASSERT_TRUE(run.endedNormally) << run.status;
    EXPECT_TRUE(run.recordsAfter) << "the store stayed broken once memory was back";
    failedCalls += static_cast<int>(std::count(run.outcome.begin(), run.outcome.end(), '0'));
    if (fs::exists(gndd_store::DatabasePath(dir.path()))) ExpectStoreIntact(dir.path(), run);
  }
  EXPECT_GT(failedCalls, 0) << "no call ever failed: the allocator did not reach the library";
}

INSTANTIATE_TEST_SUITE_P(
    Store, OutOfMemory,
    ::testing::Values(Mode{"OperatorNewFailsOnce", Source::kOperatorNew, false},
                      Mode{"OperatorNewFailsFromThenOn", Source::kOperatorNew, true},
                      Mode{"SqliteFailsOnce", Source::kSqlite, false},
                      Mode{"SqliteFailsFromThenOn", Source::kSqlite, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  InstallSqliteAllocator();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
