#include "store.h"

#include <chrono>
#include <limits>
#include <utility>

#include "../../common/schema.h"
#include "../../common/utf8_path.h"
#include "../writer_control.h"
#include "diagnostics.h"
#include "gndd_store/layout.h"
#include "integrity_probe.h"

namespace gndd_store {
namespace {

// Another process creating, opening or setting aside the database makes Init wait this long.
constexpr std::chrono::milliseconds kFolderLockTimeout{10'000};
// Looks at the path: a database just made, or a damaged one set aside, is looked at again.
constexpr int kOpenRounds = 4;

constexpr char kReplaced[] =
    "the database was removed or replaced since the store opened it; nothing more is "
    "recorded until Init opens it anew";
constexpr char kNotChecked[] =
    "; the call is not counted as recorded (its row went into the store's database, which "
    "may no longer be the one at its path), and the next commit checks again";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Why SQLite's last call on `db` failed, in words (a lock held past the busy timeout is
// named as such). Allocates nothing.
const char* Why(const sqlite::Database& db) { return db.ErrorText(); }

// Why `path` cannot be what the store expects there, or empty when it can (or is missing).
std::string KindProblem(const std::string& path, platform::EntryKind expected, const char* what) {
  std::string error;
  const platform::EntryKind kind = platform::KindOf(path, error);
  if (kind == platform::EntryKind::kMissing || kind == expected) return {};
  if (kind == platform::EntryKind::kSymlink) {
    return std::string(what) + " is a symbolic link, which the store does not follow";
  }
  if (kind == platform::EntryKind::kError) return std::string(what) + ": " + error;
  return std::string(what) +
         (expected == platform::EntryKind::kFile ? " is not a file" : " is not a directory");
}

}  // namespace

Store::Store(std::string dataDir, std::uint64_t budget)
    : dataDir_(std::move(dataDir)),
      databasePath_(dataDir_ + "/" + kDatabaseFileName),
      outboxPath_(dataDir_ + "/" + kOutboxDirName),
      budgetBytes_(budget) {}

Store::~Store() = default;

std::unique_ptr<Store> Store::Open(const std::string& dataDir, std::uint64_t budget,
                                   std::string& reason) {
  std::unique_ptr<Store> store(new Store(dataDir, budget));
  if (store->Initialise(reason)) return store;
  // A database that was made or opened stays: it is the store's, and another process may
  // have opened it meanwhile. Closing leaves its log as it is.
  store->CloseDatabase();
  return nullptr;
}

bool Store::Initialise(std::string& reason) {
  std::string error;
  if (platform::KindOf(dataDir_, error) == platform::EntryKind::kMissing) {
    reason = "the data directory does not exist";
    return false;
  }
  reason = KindProblem(dataDir_, platform::EntryKind::kDirectory, "the data directory");
  if (!reason.empty()) return false;
  if (!platform::IsWritableDirectory(dataDir_)) {
    reason = "the data directory is not writable";
    return false;
  }
  {
    const platform::FolderLock lock =
        platform::FolderLock::Acquire(dataDir_, kFolderLockTimeout, error);
    if (!lock.held()) {
      reason = error;
      return false;
    }
    if (!PlaceDatabase(reason)) return false;
  }
  if (!OpenOutbox(reason) || !transactions_.Prepare(reason)) return false;
  rows_.emplace();
  poster_.emplace(outbox_, outboxPath_, transactions_);
  if (!rows_->Prepare(db_, reason) || !poster_->Prepare(db_, reason)) return false;
  std::vector<std::string> notes;
  if (!poster_->Recover(db_, notes, reason)) {
    reason = outboxPath_ + ": " + reason;
    return false;
  }
  for (const std::string& note : notes) Diagnose({outboxPath_, ": ", note});
  budget_.emplace(outbox_, databasePath_, transactions_);
  if (!budget_->Prepare(db_, reason)) return false;
  CheckBudget(std::numeric_limits<std::int64_t>::max(), true);
  return true;
}

void Store::CheckBudget(std::int64_t keepFrom, bool unpostedToo) noexcept {
  ErrorText error;
  try {
    if (!budget_->Enforce(db_, budgetBytes_.load(), keepFrom, unpostedToo, error)) {
      Diagnose({databasePath_, ": the disk budget's check failed: ", error.view()});
    }
  } catch (...) {
    transactions_.RollBackOpen();
    Diagnose({databasePath_, ": the disk budget's check failed: out of memory"});
  }
}

bool Store::PlaceDatabase(std::string& reason) {
  for (int round = 0; round < kOpenRounds; ++round) {
    if (std::string problem =
            KindProblem(databasePath_, platform::EntryKind::kFile, "the database");
        !problem.empty()) {
      reason = databasePath_ + ": " + problem;
      return false;
    }
    const DatabaseVerdict verdict = InspectDatabase(databasePath_);
    std::string damage;
    switch (verdict.kind) {
      case DatabaseVerdict::Kind::kMissing: {
        bool taken = false;
        if (!CreateDatabase(databasePath_, taken, reason)) return false;
        continue;  // made here or by another process meanwhile: looked at as any other
      }
      case DatabaseVerdict::Kind::kRefused:
        reason = databasePath_ + ": " + verdict.reason;
        return false;
      case DatabaseVerdict::Kind::kDamaged:
        damage = verdict.reason;
        break;
      case DatabaseVerdict::Kind::kEmpty:
      case DatabaseVerdict::Kind::kOurs:
        switch (OpenDatabase(verdict, damage)) {
          case Opened::kOpened:
            return true;
          case Opened::kFailed:
            reason = databasePath_ + ": " + damage;
            return false;
          case Opened::kChanged:
            CloseDatabase();
            continue;
          case Opened::kDamaged:
            CloseDatabase();
            break;
        }
        break;
    }
    if (!SetAside(*verdict.identity, damage, reason)) {
      if (platform::IdentityOf(databasePath_) == verdict.identity) return false;
      continue;  // replaced meanwhile: look again
    }
  }
  reason = databasePath_ + ": the database kept changing while the store opened it";
  return false;
}

bool Store::SetAside(const platform::FileIdentity& identity, const std::string& why,
                     std::string& reason) {
  std::string aside, error;
  if (!SetDatabaseAside(databasePath_, identity, aside, error)) {
    reason = databasePath_ + ": the database is damaged (" + why + "); " + error;
    return false;
  }
  Diagnose({databasePath_, ": the database is damaged (", why, "); kept it aside untouched as ",
            aside, " with its log, and a new store takes its place"});
  return true;
}

bool Store::CreateCompanions(std::string& reason) {
  std::vector<std::string> created;
  std::string error;
  if (platform::CreateDatabaseCompanions(databasePath_, created, error)) return true;
  reason = "the data directory is not writable: cannot create the database's log: " + error;
  return false;
}

Store::Opened Store::OpenDatabase(const DatabaseVerdict& verdict, std::string& reason) {
  // An empty database gets them once it holds the store: SQLite removes a log beside an
  // empty file.
  if (verdict.kind == DatabaseVerdict::Kind::kOurs && !CreateCompanions(reason)) {
    return Opened::kFailed;
  }
  if (db_.Open(PathFromUtf8(databasePath_),
               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) {
    reason = "cannot open the store: " + db_.ErrorMessage();
    return db_.SawDamage() ? Opened::kDamaged : Opened::kFailed;
  }
  // Closing this connection (a store set aside, or not opened after all) leaves the log as
  // it is: no checkpoint into a file that may be damaged, no log removed.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Another process holding the write lock makes a commit wait this long before failing
  // (10 s; the testing build can change it).
  db_.SetBusyTimeout(WriterControl::Instance().BusyTimeoutMs());
  sqlite3_wal_hook(db_.get(), &Store::OnLogCommit, this);
  identity_ = platform::IdentityOf(databasePath_);
  if (identity_ != verdict.identity) return Opened::kChanged;
  checkpoint_.emplace(databasePath_, *identity_);
  // A file this process may not write is opened for reading only; the store refuses it,
  // rather than failing every call.
  if (sqlite3_db_readonly(db_.get(), "main") != 0) {
    reason = "the database is not writable";
    return Opened::kFailed;
  }
  const Opened prepared = PrepareDatabase(verdict, reason);
  return prepared == Opened::kFailed && db_.SawDamage() ? Opened::kDamaged : prepared;
}

Store::Opened Store::PrepareDatabase(const DatabaseVerdict& verdict, std::string& reason) {
  const auto failed = [&](const std::string& what) {
    reason = what;
    return Opened::kFailed;
  };
  if (db_.Execute("PRAGMA cell_size_check = ON") != SQLITE_OK) {
    return failed(std::string("cannot configure the store: ") + Why(db_));
  }
  // Made or taken up under the write lock, from what the database holds then.
  const auto underWriteLock =
      [&](bool (*change)(sqlite::Database&, const std::string&, std::int64_t, std::string&),
          schema::SchemaView::Kind from) {
        sqlite::Transaction transaction(db_);
        if (!transaction.began()) {
          reason = std::string("cannot lock the store: ") + Why(db_);
          return false;
        }
        schema::SchemaView view;
        int rc = SQLITE_OK;
        bool ok = schema::Read(db_, view, reason, rc);
        if (ok && view.kind == from && view.version < schema::kVersion) {
          ok = change(db_, NewStoreId(), NowMs(), reason);
        } else if (ok && view.kind != schema::SchemaView::Kind::kOurs) {
          ok = false;
          reason = view.problem;
        }
        if (ok && !transaction.Commit()) {
          ok = false;
          reason = std::string("cannot commit the store's tables: ") + Why(db_);
        }
        return ok;
      };
  // Before the first table, outside a transaction (SQLite ignores it inside one): a file
  // whose freed pages can go back to the system, so that the disk budget can shrink it.
  if (verdict.kind == DatabaseVerdict::Kind::kEmpty &&
      db_.Execute("PRAGMA auto_vacuum = INCREMENTAL") != SQLITE_OK) {
    return failed(std::string("cannot configure the store: ") + Why(db_));
  }
  if (verdict.kind == DatabaseVerdict::Kind::kEmpty &&
      (!underWriteLock(&schema::Create, schema::SchemaView::Kind::kEmpty) ||
       !CreateCompanions(reason))) {
    return Opened::kFailed;
  }
  sqlite::Statement journal;
  if (journal.Prepare(db_, "PRAGMA journal_mode = WAL") != SQLITE_OK ||
      journal.Step() != SQLITE_ROW) {
    return failed(std::string("cannot open the store: ") + Why(db_));
  }
  if (journal.ColumnBytes(0) != "wal") return failed("the store cannot use a write-ahead log here");
  journal.Finalize();
  // SQLite has its log and index open now, and gave new ones the database's mode.
  platform::RestrictDatabaseCompanions(databasePath_);

  if (std::string damage = FindDamage(db_); !damage.empty()) {
    reason = damage;
    return Opened::kDamaged;
  }
  if (verdict.kind == DatabaseVerdict::Kind::kOurs && verdict.version < schema::kVersion &&
      !underWriteLock(&schema::Migrate, schema::SchemaView::Kind::kOurs)) {
    return Opened::kFailed;
  }
  ErrorText error;
  if (mark_.Prepare(db_, "UPDATE store_identity SET marked_at_ms = ?1") != SQLITE_OK ||
      !MarkIdentity(error)) {
    return failed(error.empty() ? std::string("cannot prepare the store's statements: ") + Why(db_)
                                : std::string(error.view()));
  }
  // NORMAL in WAL mode: a committed transaction survives a crash of the process; a crash of
  // the whole system may lose the commits since the last checkpoint, never the database.
  // A log that grew past 4 MiB (a checkpoint's worth, or while the budget dropped rows) is
  // cut back to it when it starts over, so that it does not keep its largest size.
  if (db_.Execute("PRAGMA synchronous = NORMAL") != SQLITE_OK ||
      db_.Execute("PRAGMA foreign_keys = ON") != SQLITE_OK ||
      db_.Execute("PRAGMA journal_size_limit = 4194304") != SQLITE_OK) {
    return failed(std::string("cannot configure the store: ") + Why(db_));
  }
  return Opened::kOpened;
}

bool Store::OpenOutbox(std::string& reason) {
  if (std::string problem = KindProblem(outboxPath_, platform::EntryKind::kDirectory, "the outbox");
      !problem.empty()) {
    reason = outboxPath_ + ": " + problem;
    return false;
  }
  std::string error, ignored;
  // Another process may make it at the same moment: that one is taken, if it is a folder.
  if (!platform::IdentityOf(outboxPath_) &&
      !platform::CreateOwnerOnlyDirectory(outboxPath_, error) &&
      platform::KindOf(outboxPath_, ignored) != platform::EntryKind::kDirectory) {
    reason = "the data directory is not writable: cannot create " + outboxPath_ + ": " + error;
    return false;
  }
  outbox_ = platform::Directory::Open(outboxPath_, error);
  if (!outbox_.valid()) {
    reason = outboxPath_ + ": " + error;
    return false;
  }
  return true;
}

bool Store::MarkIdentity(ErrorText& error) {
  mark_.BindInt(1, NowMs());
  if (mark_.Run() != SQLITE_DONE) {
    error.Set({"cannot write to the store: ", Why(db_)});
    return false;
  }
  markDue_ = false;
  return true;
}

int Store::OnLogCommit(void* self, sqlite3*, const char*, int frames) {
  auto* store = static_cast<Store*>(self);
  // Fewer frames than after the last commit: the log started over from its beginning, and
  // holds the store's id no more.
  if (frames < store->logFrames_) store->markDue_ = true;
  store->logFrames_ = frames;
  // In place of SQLite's autocheckpoint, which this hook replaces: see log_checkpoint.h.
  store->checkpoint_->Committed(frames);
  return SQLITE_OK;
}

WriteResult Store::Submit(WriteRequest& request) noexcept {
  Call call(std::move(request));
  commits_.Submit(call, *this);
  if (call.result.damaged) request = std::move(call.request);
  return std::move(call.result);
}

Store::AtPath Store::LookAtPath(ErrorText* why) const noexcept {
  if (!identity_) return AtPath::kOther;
  platform::IdentityLook look = platform::LookUpIdentity(databasePath_);
  if (WriterControl::Instance().TakePathCheckFailure()) {
    look = {platform::IdentityLook::Kind::kUnknown, {}, "Cannot allocate memory"};
  }
  switch (look.kind) {
    case platform::IdentityLook::Kind::kFound:
      return look.identity == *identity_ ? AtPath::kSame : AtPath::kOther;
    case platform::IdentityLook::Kind::kNone:
      return AtPath::kOther;
    case platform::IdentityLook::Kind::kUnknown:
      break;
  }
  if (why != nullptr) {
    why->Set(
        {"cannot tell whether the database is still at its path (", look.why, ")", kNotChecked});
  }
  return AtPath::kUnknown;
}

bool Store::IsCurrent() const {
  return !replaced_.load() && !damaged_.load() && LookAtPath(nullptr) != AtPath::kOther;
}

void Store::CheckpointIfIdle() noexcept {
  commits_.RunIfIdle([this] {
    if (damaged_.load() || db_.get() == nullptr) return;
    sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  });
}

void Store::Fail(const Calls& calls, const ErrorText& error) noexcept {
  for (Call& call : calls) {
    call.result.committed = false;
    call.result.error = error;
  }
}

void Store::AfterLead() noexcept {
  if (!checkpoint_ || !checkpoint_->due() || damaged_.load() || replaced_.load()) return;
  // Nobody else committing: the whole checkpoint in one phase, as a group of its own (calls
  // that come meanwhile wait for it, as for any group).
  const bool alone = commits_.RunIfIdle([this] {
    if (damaged_.load() || db_.get() == nullptr) return;
    checkpoint_->RunWhole(db_);
    if (db_.SawDamage()) {
      ErrorText error;
      error.Set({"the checkpoint found the database damaged: ", Why(db_)});
      StopOnDamage(error);
    }
  });
  if (!alone) checkpoint_->RunLongPhase();
}

void Store::CloseDatabase() noexcept {
  if (checkpoint_) checkpoint_->Close();
  transactions_.RollBackOpen();
  transactions_.Finalize();
  mark_.Finalize();
  rows_.reset();
  poster_.reset();
  budget_.reset();
  db_.Close();
}

void Store::StopOnDamage(const ErrorText& what) noexcept {
  damaged_.store(true);
  CloseDatabase();
  const std::string_view why = what.view();
  try {
    std::string error;
    const platform::FolderLock lock =
        platform::FolderLock::Acquire(dataDir_, kFolderLockTimeout, error);
    if (lock.held() && platform::IdentityOf(databasePath_) != identity_) {
      setAside_.store(true);  // not at the path any more: nothing of it is in the way
    } else if (lock.held()) {
      setAside_.store(SetAside(*identity_, std::string(why), error));
    }
    if (!setAside_.load()) {
      Diagnose({databasePath_, ": the database is damaged (", why, "); ", error,
                "; nothing more is recorded in it"});
    }
  } catch (...) {
    Diagnose({databasePath_, ": the database is damaged (", why,
              "); out of memory while setting it aside; nothing more is recorded in it"});
  }
  damage_.Set({"the store's database is damaged (", why, ")",
               setAside_.load() ? "; it was kept aside" : "; it could not be kept aside"});
}

void Store::CommitGroup(const Calls& group, bool post) noexcept {
  ErrorText error;
  const auto failDamaged = [&] {
    Fail(group, damage_);
    for (Call& call : group) call.result.damaged = true;
  };
  if (damaged_.load()) return failDamaged();
  if (replaced_.load()) {
    error.Set(kReplaced);
    Fail(group, error);
    return;
  }
  // The final phase of a checkpoint whose long phase ran beside the commits before.
  checkpoint_->RunFinalPhase(db_);
  if (checkpoint_->sawDamage() || db_.SawDamage()) {
    error.Set({"the checkpoint found the database damaged: ",
               db_.SawDamage() ? Why(db_) : "database disk image is malformed"});
    StopOnDamage(error);
    return failDamaged();
  }
  if (post) {
    Call& call = group.front();
    // Room for the batches before they are written (posted rows alone: the unposted ones
    // are about to be posted), and the budget kept after them.
    CheckBudget(std::numeric_limits<std::int64_t>::max(), false);
    try {
      poster_->Post(db_, std::get<UploadRow>(call.request), call.result);
    } catch (...) {
      transactions_.RollBackOpen();
      call.result.committed = false;
      call.result.error.Set("out of memory");
    }
    if (call.result.committed) WriterControl::Instance().Committed(1);
    if (!db_.SawDamage()) {
      CheckBudget(call.result.batchId.value_or(std::numeric_limits<std::int64_t>::max()), true);
    }
    error = call.result.error;
  } else if (CommitRows(group, error)) {
    for (Call& call : group) call.result.committed = true;
    WriterControl::Instance().Committed(group.size());
  } else if (group.size() > 1 && !db_.SawDamage()) {
    // One bad row must not take the others with it: each on its own.
    for (Call& call : group) {
      const Calls alone(call, 1);
      ErrorText own;
      if (!db_.SawDamage() && CommitRows(alone, own)) {
        call.result.committed = true;
        WriterControl::Instance().Committed(1);
      } else {
        Fail(alone, own);
        if (error.empty() || db_.SawDamage()) error = own;
      }
    }
  } else {
    Fail(group, error);
  }
  // SQLite found the file damaged: not one more write goes there. The calls that did not
  // commit go elsewhere; those that did, committed before the damage was seen.
  if (db_.SawDamage()) {
    StopOnDamage(error);
    for (Call& call : group) {
      if (!call.result.committed) {
        call.result.error = damage_;
        call.result.damaged = true;
      }
    }
    return;
  }
  // A row counts as recorded only if it is in the file at the store's path. A look that the
  // system could not make fails this group alone: it is no sign of a replaced database.
  switch (LookAtPath(&error)) {
    case AtPath::kSame:
      break;
    case AtPath::kOther:
      replaced_.store(true);
      error.Set(kReplaced);
      Fail(group, error);
      return;
    case AtPath::kUnknown:
      Fail(group, error);
      return;
  }
  if (markDue_) {
    ErrorText ignored;  // the next open writes the id again, if this fails
    MarkIdentity(ignored);
    if (db_.SawDamage()) StopOnDamage(ignored);
  }
}

bool Store::CommitRows(const Calls& calls, ErrorText& error) {
  transactions_.RollBackOpen();
  try {
    if (RowWriter::IsSingleStatement(calls)) return rows_->InsertGroup(db_, calls, error);
    sqlite::Transaction transaction(transactions_);
    if (!transaction.began()) {
      error.Set({"cannot lock the store: ", Why(db_)});
      return false;
    }
    if (rows_->InsertGroup(db_, calls, error)) {
      if (transaction.Commit()) return true;
      error.Set({"cannot commit: ", Why(db_)});
    }
  } catch (...) {
    error.Set("out of memory");
  }
  return false;
}

}  // namespace gndd_store
