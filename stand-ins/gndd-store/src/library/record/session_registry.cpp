#include "session_registry.h"

#include <new>
#include <system_error>

#include "../../common/utf8_path.h"
#include "diagnostics.h"

namespace gndd_store {
namespace {

// Checkpoints the stores when the process exits normally. It closes nothing: worker threads
// may still be calling, and every call that arrives is committed while the process lives.
struct CheckpointStoresAtExit {
  ~CheckpointStoresAtExit() { SessionRegistry::Instance().CheckpointAll(); }
} g_checkpointStoresAtExit;

bool IsSeparator(std::filesystem::path::value_type c) {
  return c == '/' || c == std::filesystem::path::preferred_separator;
}

// The path without its "." components and without repeated or trailing separators, in one
// pass (a spelling may be as long as the text limit allows). ".." stays: after a link it
// means the link target's parent, which only the system can say.
std::filesystem::path WithoutDots(const std::filesystem::path& dir) {
  using Text = std::filesystem::path::string_type;
  const Text relative = dir.relative_path().native();
  Text kept;
  kept.reserve(relative.size());
  for (std::size_t begin = 0; begin < relative.size();) {
    std::size_t end = begin;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    const std::size_t length = end - begin;
    if (length > 0 && !(length == 1 && relative[begin] == '.')) {
      if (!kept.empty()) kept += std::filesystem::path::preferred_separator;
      kept.append(relative, begin, length);
    }
    begin = end + 1;
  }
  std::filesystem::path path = dir.root_path();
  path += kept;
  return path.empty() ? std::filesystem::path(".") : path;
}

// "dir", "dir/" and "dir/./" name one store, and so do paths through links to the folders
// above it; the directory's own name is kept as given, so that a link there is seen (and
// refused) by the store.
std::string Key(const std::filesystem::path& dir) {
  const std::filesystem::path path = WithoutDots(dir);
  std::error_code error;
  if (path.filename() == "..") {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    return Utf8Of(error ? path : resolved);
  }
  if (!path.has_filename() || !path.has_parent_path()) return Utf8Of(path);
  const std::filesystem::path parent = std::filesystem::weakly_canonical(path.parent_path(), error);
  return error ? Utf8Of(path) : Utf8Of(parent / path.filename());
}

}  // namespace

SessionRegistry& SessionRegistry::Instance() {
  // Built in place, without allocating, and never destroyed: late calls at exit must still
  // find it.
  alignas(SessionRegistry) static unsigned char storage[sizeof(SessionRegistry)];
  static SessionRegistry* const registry = new (storage) SessionRegistry();
  return *registry;
}

Store* SessionRegistry::CurrentStore(const std::string& key) const {
  std::shared_lock lock(mutex_);
  const auto it = stores_.find(key);
  return it != stores_.end() && it->second->IsCurrent() ? it->second.get() : nullptr;
}

StatisticHandle SessionRegistry::OpenSession(const std::filesystem::path& dataDir, SessionRow row,
                                             std::optional<std::uint64_t> budget,
                                             std::string& reason) {
  const std::string key = Key(dataDir);
  std::lock_guard open(openMutex_);
  {
    std::unique_lock lock(mutex_);
    // Never 0, never reused while the process lives (wraps only after 2^32 - 1 sessions).
    if (++lastHandle_ == 0) ++lastHandle_;
    row.handle = lastHandle_;
  }
  const StatisticHandle handle = row.handle;
  // A store that stops on damage while the session is recorded is followed, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Store* store = CurrentStore(key);
    std::unique_ptr<Store> opened;
    if (store == nullptr) {
      opened = Store::Open(key, budget.value_or(DiskBudget::kDefaultBytes), reason);
      if (!opened) return 0;
      store = opened.get();
    } else if (budget) {
      store->SetBudget(*budget);
    }
    WriteRequest request = row;
    const WriteResult result = store->Submit(request);
    if (!result.committed) {
      reason = "cannot record the session: " + std::string(result.error.view());
      if (!result.damaged || attempt > 0) return 0;
      // A store of the registry takes its sessions along; one opened here goes with `opened`.
      if (!opened && !Follow(store)) return 0;
      continue;
    }
    std::unique_lock lock(mutex_);
    sessions_.reserve(sessions_.size() + 1);
    if (opened) {
      replaced_.reserve(replaced_.size() + 1);
      auto& slot = stores_[key];
      if (slot) {
        if (!slot->damaged()) {
          Diagnose(
              {"Init: ", key, ": the store's database was removed or replaced; opened it anew"});
        }
        replaced_.push_back(std::move(slot));
      }
      slot = std::move(opened);
    }
    sessions_.emplace(handle, Session{store, result.rowId, std::move(row)});
    latest_ = store;
    return handle;
  }
  return 0;
}

bool SessionRegistry::FollowDamagedStore(const Store* damaged) {
  std::lock_guard open(openMutex_);
  return Follow(damaged);
}

bool SessionRegistry::Follow(const Store* damaged) {
  const std::string& key = damaged->dataDir();
  {
    std::shared_lock lock(mutex_);
    const auto it = stores_.find(key);
    // Followed already (or the path holds another store since): the calls find it.
    if (it == stores_.end()) return false;
    if (it->second.get() != damaged) return true;
  }
  if (!damaged->setAside()) return false;  // it said why, and is still in the way
  std::string reason;
  std::unique_ptr<Store> fresh = Store::Open(key, damaged->budget(), reason);
  if (!fresh) {
    Diagnose({key, ": no new store after the damaged one: ", reason});
    return false;
  }
  std::vector<std::pair<StatisticHandle, SessionRow>> moving;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [handle, session] : sessions_) {
      if (session.store == damaged) moving.emplace_back(handle, session.row);
    }
  }
  std::vector<std::pair<StatisticHandle, std::int64_t>> moved;
  moved.reserve(moving.size());
  for (const auto& [handle, row] : moving) {
    WriteRequest request = row;
    const WriteResult result = fresh->Submit(request);
    if (result.committed) {
      moved.emplace_back(handle, result.rowId);
    } else {
      Diagnose({key, ": session of handle ", Decimal(handle),
                " could not be recorded in the new store: ", result.error.view()});
    }
  }
  std::unique_lock lock(mutex_);
  replaced_.reserve(replaced_.size() + 1);
  for (const auto& [handle, id] : moved) {
    Session& session = sessions_.at(handle);
    session.store = fresh.get();
    session.id = id;
  }
  if (latest_ == damaged) latest_ = fresh.get();
  auto& slot = stores_[key];
  replaced_.push_back(std::move(slot));
  slot = std::move(fresh);
  return true;
}

std::optional<SessionRegistry::Target> SessionRegistry::Resolve(StatisticHandle handle,
                                                                std::int64_t atMs) const {
  std::shared_lock lock(mutex_);
  const auto it = sessions_.find(handle);
  if (it != sessions_.end()) {
    return Target{it->second.store, Origin{it->second.id, handle, atMs}};
  }
  if (latest_ == nullptr) return std::nullopt;
  return Target{latest_, Origin{std::nullopt, handle, atMs}};
}

void SessionRegistry::CheckpointAll() noexcept {
  std::shared_lock lock(mutex_);
  for (const auto& [dir, store] : stores_) store->CheckpointIfIdle();
}

}  // namespace gndd_store
