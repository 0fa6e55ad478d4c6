#include "store_test_support.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "gndd_store/diagnostic_sink.h"
#include "gndd_store/layout.h"

namespace fs = std::filesystem;

namespace store_test {
namespace {

struct Captured {
  std::mutex mutex;
  int depth = 0;
  std::vector<std::string> lines;
};

Captured& TheCapture() {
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
    const std::string name = fs::relative(entry.path(), dir).string();
    if (IsLink(entry.path())) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[name] = ReadBytes(entry.path());
    } else {
      files[name] = "(folder)";
    }
  }
  return files;
}

void MakeDatabase(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8Path(file).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

std::u16string StoredForm(const WideString& text) { return {text.begin(), text.end()}; }

std::string Utf8Path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

WideString ToHostText(const fs::path& path) {
  const std::u16string text = path.u16string();
  return WideString(text.begin(), text.end());
}

StatisticHandle OpenSession(const fs::path& dir) {
  const WideString text = ToHostText(dir) + WIDE_TEXT("/");
  return gndd::Init(text.c_str(), 7, kTestKey, "5.2.0.1", 123456u, 0, "channel-9", "de-DE", 255,
                    "extra");
}

DiagnosticCapture::DiagnosticCapture() {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  if (captured.depth++ == 0) captured.lines.clear();
  gndd_store::SetDiagnosticSink(&CaptureLine);
}

DiagnosticCapture::~DiagnosticCapture() {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  if (--captured.depth == 0) gndd_store::SetDiagnosticSink(nullptr);
}

std::vector<std::string> DiagnosticCapture::Lines() const {
  Captured& captured = TheCapture();
  std::lock_guard lock(captured.mutex);
  return captured.lines;
}

std::string DiagnosticCapture::Joined() const {
  std::string joined;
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
    if (name.rfind(gndd_store::kBatchFilePrefix, 0) == 0) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

RecordFixture::RecordFixture(std::string imei, std::string model) {
  // One text a text slot, in slot order: imei, detail13, 2, 20, 5, 5 again, 4, spare, MAC.
  texts_ = {
      std::move(imei),    "serial-1", std::move(model), "arm64-v8a", "Google", "Google", "14", "",
      "aa:bb:cc:dd:ee:01"};
  static_assert(devinfo::kTextSlotCount == 9);
  std::size_t next = 0;
  devinfo::ForEachSlot(
      [&](const devinfo::Slot&, const char*& text) { text = texts_.at(next++).c_str(); },
      devinfo::kSkipSlot, record_);
  record_.platformCode = 1;
  record_.deviceFlag = 1;
}

}  // namespace store_test
