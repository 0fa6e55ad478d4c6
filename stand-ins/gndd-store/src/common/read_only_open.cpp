/*
 * Opens a database for reading by one of three routes, chosen from what lies beside it. LookBeside
 * examines the log and its index first; Open then reads the file alone, reads through the log, or
 * copies database and log into a private folder and opens the copy. The file-only route takes no
 * lock, so Open keeps a stamp of the file that FileChanged later compares; its answer covers only
 * what was read before that call.
 */
#include "read_only_open.h"

#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "utf8_path.h"

namespace gndd_store::sqlite {
namespace {

namespace fs = std::filesystem;

// A "-wal" holds frames only past its 32-byte header.
constexpr std::uintmax_t kWalHeaderBytes = 32;

fs::path Beside(const fs::path& database, const char* suffix) {
  return fs::path(database) += suffix;
}

// Copies the database through the file handle of a connection that opened it as immutable:
// this process may hold SQLite's POSIX locks on the file, and closing a descriptor of its own
// there would release them.
bool CopyDatabase(const fs::path& database, const fs::path& to, std::string& reason) {
  Database source;
  if (OpenFileOnly(source, database) != SQLITE_OK) {
    reason = "cannot open it: " + source.ErrorMessage();
    return false;
  }
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  // The handle belongs to the connection, so it is used only while source is open and is not
  // closed here.
  if (sqlite3_file_control(source.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr ||
      file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    reason = "cannot read it";
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  std::vector<char> chunk(1 << 16);
  // A file of 100,000 bytes goes in two reads, 65,536 and 34,464. If the file shrinks meanwhile,
  // xRead reports a short read, which is not SQLITE_OK, so the copy fails.
  for (sqlite3_int64 offset = 0; out && offset < size;) {
    const int amount = static_cast<int>(std::min<sqlite3_int64>(size - offset, 1 << 16));
    if (file->pMethods->xRead(file, chunk.data(), amount, offset) != SQLITE_OK) {
      reason = "cannot read it";
      return false;
    }
    out.write(chunk.data(), amount);
    offset += amount;
  }
  // Closing flushes the last bytes, so a full disk shows in the test below.
  out.close();
  if (!out) reason = "cannot write its copy";
  return static_cast<bool>(out);
}

// The log has no locks of SQLite's: a plain copy.
bool CopyLog(const fs::path& log, const fs::path& to, std::string& reason) {
  std::ifstream in(log, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  // Sets the failbit on out when nothing is inserted, so a log that is empty or cannot be opened
  // counts as a failed copy.
  out << in.rdbuf();
  out.close();
  if (in.bad() || !out) reason = "cannot copy its log";
  return !in.bad() && static_cast<bool>(out);
}

}  // namespace

bool Companions::LogHasFrames() const { return walIsFile && walBytes > kWalHeaderBytes; }

Companions LookBeside(const fs::path& database) {
  Companions found;
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path path = Beside(database, suffix);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // Comes before the test of ec, which may be set for a missing file too.
    if (status.type() == fs::file_type::not_found) continue;
    if (ec || status.type() != fs::file_type::regular) {
      found.problem = Utf8Of(path.filename()) + (ec ? ": " + ec.message()
                                                    : " is not a plain file (a link, a folder "
                                                      "or a device); SQLite would not open it");
      return found;
    }
    if (suffix[1] == 'w') {
      found.walIsFile = true;
      found.walBytes = fs::file_size(path, ec);
    } else {
      found.shmIsFile = true;
    }
  }
  return found;
}

std::string FileUri(const fs::path& path, const char* query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  // Windows' drive paths become "file:/C:/...", with forward slashes.
  const std::string absolute = Utf8Of(fs::absolute(path).generic_u8string());
  if (!absolute.empty() && absolute.front() != '/') uri += '/';
  for (const char c : absolute) {
    const auto byte = static_cast<unsigned char>(c);
    // Everything else is escaped, so a '?' in a file name becomes %3F and cannot start the query
    // early.
    if (std::isalnum(byte) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri + "?" + query;
}

int OpenFileOnly(Database& db, const fs::path& database) {
  return db.Open(FileUri(database, "immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

ReadOnlyDatabase::~ReadOnlyDatabase() { db_.Close(); }

bool ReadOnlyDatabase::Open(const fs::path& database, int busyMs, std::string& reason) {
  database_ = database;
  const Companions beside = LookBeside(database);
  if (!beside.problem.empty()) {
    reason = beside.problem;
    return false;
  }
  int rc = SQLITE_OK;
  if (!beside.LogHasFrames()) {
    route_ = ReadRoute::kFileOnly;
    // Taken before the open, so a write that falls between the two already differs from the stamp.
    stamp_ = StampOf(database);
    rc = OpenFileOnly(db_, database);
  } else if (beside.shmIsFile) {
    route_ = ReadRoute::kThroughLog;
    rc = db_.Open(FileUri(database, "mode=ro&readonly_shm=1"),
                  SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  } else {
    route_ = ReadRoute::kPrivateCopy;
    folder_ = PrivateFolder::Create(reason);
    if (!folder_) return false;
    const fs::path copy = folder_->path() / database.filename();
    // SQLite finds a log by the path of the database it opens plus "-wal", so the copied log is
    // named after the copy.
    if (!CopyDatabase(database, copy, reason) ||
        !CopyLog(Beside(database, "-wal"), Beside(copy, "-wal"), reason)) {
      return false;
    }
    rc = db_.Open(copy, SQLITE_OPEN_READONLY);
  }
  if (rc != SQLITE_OK) {
    reason = db_.ErrorMessage();
    return false;
  }
  db_.SetBusyTimeout(busyMs);
  return true;
}

bool ReadOnlyDatabase::FileChanged() const {
  // The log is looked at again because a commit may reach it while the file and its stamp stay the
  // same; other routes give false.
  return route_ == ReadRoute::kFileOnly &&
         (StampOf(database_) != stamp_ || LookBeside(database_).LogHasFrames());
}

}  // namespace gndd_store::sqlite
