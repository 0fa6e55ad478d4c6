/*
 * Builds, alters and inspects stores on disk for the tests: databases written directly through
 * SQLite, sessions opened through the library's Init, and outbox files read back. ReadBytes and
 * Digest sit underneath, so two folder snapshots can be compared as plain maps. Captured
 * diagnostics go to one process-wide buffer under a mutex, shared by the living DiagnosticCapture
 * objects. Several helpers use ASSERT, which returns from the helper alone: the calling test runs
 * on after a fatal failure unless it checks for one.
 */
#include "store_test_support.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

#include "batch_lines.h"
#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/layout.h"
#include "numora_testing/child_process.h"

namespace fs = std::filesystem;

namespace store_test {
namespace {

// The mutex guards both other fields. `depth` counts the living captures, and `lines` outlasts
// them until the next outermost capture begins.
struct Captured {
  std::mutex mutex;
  int depth = 0;
  std::vector<std::string> lines;
};

Captured& TheCapture() {
  // Allocated and never deleted, so a diagnostic that arrives during static destruction still
  // finds a live mutex and vector.
  static auto* captured = new Captured();
  return *captured;
}

void CaptureLine(const char* line) {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  captured.lines.emplace_back(line);
}

}  // namespace

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // Keys are relative to `dir`, so snapshots of the same tree in two places compare equal.
    const std::string name = fs::relative(entry.path(), dir).string();
    // Links come first because is_regular_file() and is_directory() follow them: a link to a file
    // would otherwise be recorded by its target's content.
    if (IsLink(entry.path())) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = Digest(ReadBytes(entry.path()));
    } else if (entry.is_directory()) {
      files[name] = "(folder)";
    } else {
      files[name] = "(other)";
    }
  }
  return files;
}

void MakeDatabase(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Path(file).c_str(), &db), SQLITE_OK);
  // EXPECT rather than ASSERT, so that a failing statement still reaches the close below.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void MakeDatabaseKeepingLog(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Path(file).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Closed without the checkpoint and without removing the log and its index.
  int keep = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
  // An ordinary last close removes the log, so its presence shows that the settings above took
  // effect.
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
}

void RunSql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a wrong path fails here instead of leaving a new, empty database
  // behind.
  ASSERT_EQ(sqlite3_open_v2(Utf8Path(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::uint32_t RootPage(const fs::path& file, const char* name) {
  sqlite3* db = nullptr;
  // With immutable=1 SQLite takes no locks and ignores any "-wal" beside the file. A table that so
  // far exists only in the log is therefore not found.
  const std::string uri = "file:" + Utf8Path(fs::absolute(file)) + "?immutable=1";
  std::uint32_t page = 0;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) page = static_cast<std::uint32_t>(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  // Page numbers start at 1, so 0 stands for a failed open or a name without a row of its own.
  EXPECT_NE(page, 0u) << name;
  return page;
}

void FlipBytes(const fs::path& file, std::uint64_t offset, std::size_t count) {
  std::string bytes = ReadBytes(file);
  // The range must lie within the file, since the loop changes bytes and never appends: in a
  // 10-byte file, offset 8 with count 2 is the last pair that fits.
  ASSERT_LE(offset + count, bytes.size());
  // The complement of a byte is the same as XOR with 0xFF: 0x41 becomes 0xBE. A second call with
  // the same range restores the file.
  for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(~bytes[offset + i]);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

void MakeStoreInChild(const fs::path& dir, int events) {
  const numora_testing::ChildResult child =
      numora_testing::RunChild(STORE_CHILD_PATH, {"events", dir.string(), std::to_string(events)});
  ASSERT_TRUE(child.started) << child.error;
  ASSERT_EQ(child.exitCode, 0) << child.output;
}

std::u16string StoredForm(const WideString& text) { return {text.begin(), text.end()}; }

std::string Utf8Path(const fs::path& path) {
  // In C++20 u8string() returns a std::u8string, which does not convert to std::string, so the
  // bytes are copied across one by one.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

WideString ToHostText(const fs::path& path) {
  const std::u16string text = path.u16string();
  return WideString(text.begin(), text.end());
}

StatisticHandle OpenSession(const fs::path& dir) { return OpenSession(dir, "extra"); }

StatisticHandle OpenSession(const fs::path& dir, const char* extra) {
  const WideString text = ToHostText(dir) + WIDE_TEXT("/");
  return gndd::Init(text.c_str(), 7, kTestKey, "5.2.0.1", 123456u, 0, "channel-9", "de-DE", 255,
                    extra);
}

DiagnosticCapture::DiagnosticCapture() {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  // Only the step from 0 to 1 clears the buffer. A nested capture takes depth from 1 to 2 and also
  // sees the lines gathered before it.
  if (captured.depth++ == 0) captured.lines.clear();
  gndd_store::SetDiagnosticSink(&CaptureLine);
}

DiagnosticCapture::~DiagnosticCapture() {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  // Captures may end in any order; the sink stays installed until the last one is gone.
  if (--captured.depth == 0) gndd_store::SetDiagnosticSink(nullptr);
}

std::vector<std::string> DiagnosticCapture::Lines() const {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  // Returned as a copy made under the lock, so a caller can walk it while further lines arrive.
  return captured.lines;
}

std::string DiagnosticCapture::Joined() const {
  std::string joined;
  // Lines() takes the lock itself. Holding it here as well would deadlock, as std::mutex is not
  // recursive.
  for (const std::string& line : Lines()) joined += line + "\n";
  return joined;
}

std::unique_ptr<gndd_store::StoreReader> ReadStore(const fs::path& dir) {
  std::string reason;
  auto reader = gndd_store::StoreReader::Open(dir, reason);
  EXPECT_NE(reader, nullptr) << reason;
  return reader;
}

std::vector<fs::path> BatchFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(gndd_store::OutboxPath(dir))) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (name.rfind(gndd_store::kBatchFilePrefix, 0) == 0) files.push_back(entry.path());
  }
  // directory_iterator promises no order.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  // Binary mode keeps a '\r' in the line. A last line without its newline is returned like the
  // others, so the result does not show whether the file ended in one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<nlohmann::json> BatchLines(const fs::path& file) {
  gndd_store::BatchFile batch;
  std::string reason;
  EXPECT_TRUE(gndd_store::ReadBatchFile(file, batch, reason)) << file << ": " << reason;
  for (const std::string& line : ReadLines(file)) {
    // With exceptions off, malformed text gives a discarded value whose dump differs from the
    // line, so the check below fails instead of throwing. For valid JSON, the object's sorted keys
    // and the compact dump make the comparison exact.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_EQ(parsed.dump(), line) << file << ": keys in byte order, no spaces";
  }
  // The header takes index 0, so row i of the batch is at index i + 1.
  std::vector<nlohmann::json> lines{batch.header};
  lines.insert(lines.end(), batch.rows.begin(), batch.rows.end());
  return lines;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// std::hash is not fixed across library implementations, so digests are for comparing within a
// run, not for storing as expected values.
std::string Digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

RecordFixture::RecordFixture(std::string imei, std::string model) {
  // One text a text slot, in slot order: imei, detail13, 2, 20, 5, 5 again, 4, spare, MAC.
  texts_ = {
      std::move(imei),    "serial-1", std::move(model), "arm64-v8a", "Google", "Google", "14", "",
      "aa:bb:cc:dd:ee:01"};
  static_assert(devinfo::kTextSlotCount == 9);
  // Each slot receives a pointer into texts_, so that vector must not change afterwards. Short
  // strings keep their characters inside the string object, which is why even a move would leave
  // pointers dangling. A tenth slot would make at() throw.
  std::size_t next = 0;
  devinfo::ForEachSlot(
      [&](const devinfo::Slot&, const char*& text) { text = texts_.at(next++).c_str(); },
      devinfo::kSkipSlot, record_);
  record_.platformCode = 1;
  record_.deviceFlag = 1;
}

}  // namespace store_test
