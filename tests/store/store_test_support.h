// Helpers for the store's tests: a temporary data directory, a session opened with
// ordinary arguments, captured diagnostics and a reader of the store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gndd_store/store_reader.h"
#include "numora/host/statistics_library.h"
#include "numora_testing/temp_dir.h"

namespace store_test {

// Well-formed, and not the module's configured key.
inline constexpr char kTestKey[] = "0123456789abcdef0123456789abcdef0123456789abcdef";

// A fresh directory of the test's own, removed with everything in it.
using numora_testing::TempDir;

WideString ToHostText(const std::filesystem::path& path);
// A host's wide text as the store's rows hold it: the same UTF-16 code units.
std::u16string StoredForm(const WideString& text);
// Every entry below `dir`: files by their Digest, links by their target, folders as
// "(folder)", anything else (a FIFO) as "(other)".
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir);
// A SQLite database at `file` after running `sql` in it (fails the test if it cannot).
void MakeDatabase(const std::filesystem::path& file, const char* sql);
// The same in WAL mode, left with what `sql` committed still in its "-wal" only, and the
// "-shm" beside it: as a process that ended without closing leaves a database.
void MakeDatabaseKeepingLog(const std::filesystem::path& file, const char* sql);
// Runs `sql` on the database at `file` in a connection of the test's own.
void RunSql(const std::filesystem::path& file, const char* sql);
// The root page of table or index `name` in the database file at `file`, read from the file
// alone.
std::uint32_t RootPage(const std::filesystem::path& file, const char* name);
// XORs `count` bytes of `file` from `offset` with 0xFF.
void FlipBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t count);
// A store in `dir` with a session and `events` events, made by another process that ended
// in order (so that its database file holds everything).
void MakeStoreInChild(const std::filesystem::path& dir, int events);

// A symbolic link at `link` to a file `target` (which need not exist); false when this system
// cannot make one that its programs see as a link (Wine's links are invisible to them).
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link);
bool IsLink(const std::filesystem::path& path);
// A FIFO at `at`; false where there are none (Windows).
bool MakeFifo(const std::filesystem::path& at);
// The path as UTF-8, as SQLite takes names on every system.
std::string Utf8Path(const std::filesystem::path& path);

// Init with the test key and fixed values for everything else.
StatisticHandle OpenSession(const std::filesystem::path& dir);
// The same with `extra` as Init's last argument (the store's settings, e.g. its budget).
StatisticHandle OpenSession(const std::filesystem::path& dir, const char* extra);

// While one lives, the library's diagnostic lines are kept here instead of printed.
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
  ~DiagnosticCapture();

  std::vector<std::string> Lines() const;
  std::string Joined() const;
};

// Fails the test (and returns null) when the store cannot be read.
std::unique_ptr<gndd_store::StoreReader> ReadStore(const std::filesystem::path& dir);

// The files in the store's outbox that hold batches, sorted by name.
std::vector<std::filesystem::path> BatchFiles(const std::filesystem::path& dir);
std::vector<std::string> ReadLines(const std::filesystem::path& file);
// A batch file's lines as JSON: batch_lines.h.

// Everything in a file, as bytes.
std::string ReadBytes(const std::filesystem::path& file);
// The size and a hash of `bytes`: what a test compares, and prints when they differ.
std::string Digest(const std::string& bytes);

// A device record whose text slots point into texts this object holds.
class RecordFixture {
 public:
  explicit RecordFixture(std::string imei, std::string model = "Pixel 8");
  RecordFixture(const RecordFixture&) = delete;
  RecordFixture& operator=(const RecordFixture&) = delete;

  const DevInfoRecord* get() const { return &record_; }
  DevInfoRecord& record() { return record_; }

 private:
  std::vector<std::string> texts_;
  DevInfoRecord record_{};
};

}  // namespace store_test
