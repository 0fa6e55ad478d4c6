#include "integrity_probe.h"

#include <atomic>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace gndd_store {
namespace {

std::atomic<std::size_t> g_wholeCheckPages{kWholeCheckPagesAtFirst};

// B-tree page types (SQLite's file format, section 1.6).
constexpr unsigned char kInteriorIndex = 0x02, kInteriorTable = 0x05, kLeafIndex = 0x0A,
                        kLeafTable = 0x0D;

std::uint32_t Get16(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Get32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// A varint at `p`, at most `end - p` bytes long; false when it runs past `end`.
bool GetVarint(const unsigned char* p, const unsigned char* end, std::int64_t& value) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p + i >= end) return false;
    if (i == 8) {
      value = static_cast<std::int64_t>((v << 8) | p[i]);
      return true;
    }
    v = (v << 7) | (p[i] & 0x7F);
    if ((p[i] & 0x80) == 0) {
      value = static_cast<std::int64_t>(v);
      return true;
    }
  }
  return false;
}

// Pages of the main database file, read through the connection's own file handle: a
// descriptor of this code's own, once closed, would release SQLite's POSIX locks on the file.
class PageReader {
 public:
  explicit PageReader(const sqlite::Database& db) {
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = 0;
    if (sqlite3_file_control(db.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr ||
        file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
      return;
    }
    unsigned char header[100];
    if (size < 100 || file->pMethods->xRead(file, header, 100, 0) != SQLITE_OK) return;
    pageSize_ = Get16(header + 16) == 1 ? 65536 : Get16(header + 16);
    if (pageSize_ < 512 || (pageSize_ & (pageSize_ - 1)) != 0) return;
    usable_ = pageSize_ - header[20];
    filePages_ = static_cast<std::uint32_t>(size / pageSize_);
    file_ = file;
    buffer_.resize(pageSize_);
  }

  bool ready() const { return file_ != nullptr; }
  std::uint32_t usable() const { return usable_; }
  // False for a page past the end of the file (it is in the log only).
  bool InFile(std::uint32_t page) const { return page >= 1 && page <= filePages_; }
  const unsigned char* Read(std::uint32_t page) {
    const sqlite3_int64 offset = static_cast<sqlite3_int64>(page - 1) * pageSize_;
    if (file_->pMethods->xRead(file_, buffer_.data(), static_cast<int>(pageSize_), offset) !=
        SQLITE_OK) {
      return nullptr;
    }
    return buffer_.data();
  }

 private:
  sqlite3_file* file_ = nullptr;
  std::uint32_t pageSize_ = 0, usable_ = 0, filePages_ = 0;
  std::vector<unsigned char> buffer_;
};

// An interior page's children, with the key range (lower, upper] each covers in a table.
struct Child {
  std::uint32_t page;
  std::int64_t lower, upper;
};

class TreeWalk {
 public:
  TreeWalk(PageReader& pages, std::uint32_t pageCount) : pages_(pages), pageCount_(pageCount) {}

  // The tree rooted at `root`, above its leaves and down its right edge; false with
  // `finding` at the first fault.
  bool Walk(std::uint32_t root, std::string& finding) {
    int leafDepth = 0;
    if (!Depth(root, leafDepth, finding)) return false;
    std::vector<Child> level = {{root, INT64_MIN, INT64_MAX}};
    for (int depth = 0; depth < leafDepth; ++depth) {
      std::vector<Child> next;
      for (const Child& at : level) {
        if (!pages_.InFile(at.page)) continue;  // only in the log: SQLite's to read
        if (!Interior(at, next, finding)) return false;
      }
      level = std::move(next);
    }
    // The leaves are not read, but for the last one, where the next row goes.
    if (leafDepth > 0 && !level.empty() && pages_.InFile(level.back().page)) {
      const unsigned char* page = pages_.Read(level.back().page);
      if (page == nullptr || !PageShape(level.back().page, page, false, finding)) return false;
    }
    return true;
  }

 private:
  // How many interior levels lie above the leaves, down the left edge.
  bool Depth(std::uint32_t root, int& depth, std::string& finding) {
    std::uint32_t at = root;
    for (depth = 0; depth < 20 && pages_.InFile(at); ++depth) {
      const unsigned char* page = pages_.Read(at);
      if (page == nullptr) return Fault(at, "cannot be read", finding);
      const unsigned char* head = page + (at == 1 ? 100 : 0);
      if (head[0] == kLeafIndex || head[0] == kLeafTable) return true;
      if (!PageShape(at, page, true, finding)) return false;
      at = Get16(head + 3) == 0 ? Get32(head + 8) : Get32(page + Get16(head + 12));
    }
    return true;
  }

  static bool Fault(std::uint32_t page, const char* what, std::string& finding) {
    finding = "page " + std::to_string(page) + " " + what;
    return false;
  }

  // Header and cell pointers of a page of the kind expected (interior or leaf).
  bool PageShape(std::uint32_t number, const unsigned char* page, bool interior,
                 std::string& finding) const {
    const unsigned char* head = page + (number == 1 ? 100 : 0);
    const unsigned char type = head[0];
    const bool isInterior = type == kInteriorIndex || type == kInteriorTable;
    const bool isLeaf = type == kLeafIndex || type == kLeafTable;
    if (interior ? !isInterior : !isLeaf) {
      return Fault(number,
                   interior ? "is not an interior page where one belongs"
                            : "is not a leaf where one belongs",
                   finding);
    }
    const std::uint32_t headerSize = isInterior ? 12 : 8;
    const std::uint32_t cells = Get16(head + 3);
    const std::uint32_t contentStart = Get16(head + 5) == 0 ? 65536 : Get16(head + 5);
    const std::uint32_t arrayEnd = static_cast<std::uint32_t>(head - page) + headerSize + 2 * cells;
    if (arrayEnd > contentStart || contentStart > pages_.usable()) {
      return Fault(number, "has cells that overlap its header", finding);
    }
    for (std::uint32_t i = 0; i < cells; ++i) {
      const std::uint32_t cell = Get16(head + headerSize + 2 * i);
      if (cell < contentStart || cell + (isInterior ? 5 : 1) > pages_.usable()) {
        return Fault(number, "has a cell outside its page", finding);
      }
    }
    return true;
  }

  bool TakeChild(std::uint32_t parent, std::uint32_t child, std::string& finding) {
    if (child < 2 || child > pageCount_ || child == parent) {
      return Fault(parent, "points to a page that does not exist", finding);
    }
    if (!seen_.insert(child).second) return Fault(parent, "points to a page met before", finding);
    return true;
  }

  bool Interior(const Child& at, std::vector<Child>& next, std::string& finding) {
    const unsigned char* page = pages_.Read(at.page);
    if (page == nullptr) return Fault(at.page, "cannot be read", finding);
    if (!PageShape(at.page, page, true, finding)) return false;
    const unsigned char* head = page + (at.page == 1 ? 100 : 0);
    const bool table = head[0] == kInteriorTable;
    const std::uint32_t cells = Get16(head + 3);
    const unsigned char* end = page + pages_.usable();
    std::int64_t lower = at.lower;
    for (std::uint32_t i = 0; i < cells; ++i) {
      const unsigned char* cell = page + Get16(head + 12 + 2 * i);
      const std::uint32_t child = Get32(cell);
      std::int64_t key = 0;
      if (!GetVarint(cell + 4, end, key))
        return Fault(at.page, "has a cell outside its page", finding);
      // Keys of a table rise from cell to cell, within what the parent gave this page.
      if (table && (key <= lower || key > at.upper)) {
        return Fault(at.page, "has keys out of order", finding);
      }
      if (!TakeChild(at.page, child, finding)) return false;
      next.push_back({child, lower, table ? key : INT64_MAX});
      if (table) lower = key;
    }
    const std::uint32_t right = Get32(head + 8);
    if (!TakeChild(at.page, right, finding)) return false;
    next.push_back({right, lower, at.upper});
    return true;
  }

  PageReader& pages_;
  const std::uint32_t pageCount_;
  std::unordered_set<std::uint32_t> seen_;
};

// Why a statement failed, when SQLite failed it for damage; empty for any other failure
// (locks, I/O, memory), which is not the check's to judge.
std::string DamageOf(const sqlite::Database& db) {
  return db.SawDamage() ? db.ErrorMessage() : std::string();
}

std::string QuickCheck(const sqlite::Database& db) {
  sqlite::Statement check;
  if (check.Prepare(db, "PRAGMA quick_check(4)") != SQLITE_OK) return DamageOf(db);
  std::string found;
  int rc = SQLITE_ROW;
  while ((rc = check.Step()) == SQLITE_ROW) {
    const std::string line = check.ColumnBytes(0);
    if (line != "ok") found += (found.empty() ? "" : "; ") + line;
  }
  if (rc != SQLITE_DONE) return DamageOf(db);
  return found;
}

// Interior pages of every tree, the schema's own included; empty when they look whole.
std::string WalkTrees(const sqlite::Database& db, std::uint32_t pageCount) {
  PageReader pages(db);
  if (!pages.ready()) return "its header cannot be read";
  std::vector<std::uint32_t> roots = {1};
  sqlite::Statement s;
  if (s.Prepare(db, "SELECT rootpage FROM sqlite_schema WHERE rootpage > 0") != SQLITE_OK) {
    return "its schema cannot be read";
  }
  int rc = SQLITE_ROW;
  while ((rc = s.Step()) == SQLITE_ROW) roots.push_back(static_cast<std::uint32_t>(s.ColumnInt(0)));
  if (rc != SQLITE_DONE) return "its schema cannot be read";
  TreeWalk walk(pages, pageCount);
  std::string finding;
  for (const std::uint32_t root : roots) {
    if (!walk.Walk(root, finding)) return finding;
  }
  return {};
}

}  // namespace

std::size_t WholeCheckLimit() { return g_wholeCheckPages.load(std::memory_order_relaxed); }

void SetWholeCheckLimit(std::size_t pages) {
  g_wholeCheckPages.store(pages, std::memory_order_relaxed);
}

std::string FindDamage(const sqlite::Database& db) {
  sqlite::Transaction snapshot(db, sqlite::Transaction::Lock::kDeferred);
  if (!snapshot.began()) return DamageOf(db);
  sqlite::Statement pageCount;
  std::string damage;
  std::int64_t pages = 0;
  if (pageCount.Prepare(db, "PRAGMA page_count") != SQLITE_OK || pageCount.Step() != SQLITE_ROW) {
    damage = DamageOf(db);
  } else {
    pages = pageCount.ColumnInt(0);
    if (static_cast<std::uint64_t>(pages) <= WholeCheckLimit()) {
      damage = QuickCheck(db);
    } else if (!WalkTrees(db, static_cast<std::uint32_t>(pages)).empty()) {
      // The file's copy of a page may be older than the log's: SQLite's own check decides.
      damage = QuickCheck(db);
    }
  }
  snapshot.Commit();
  return damage;
}

}  // namespace gndd_store
