/*
 * Maps data directories to open stores, and issued handles to the sessions recorded in them.
 * OpenSession finds or opens the store, commits the session row and only then publishes the
 * handle, which Resolve later turns back into a store and an origin. openMutex_ serialises
 * opening, while mutex_ guards the maps, latest_ and lastHandle_ and is not held during the slow
 * work of opening or committing.
 */
#include "session_registry.h"

#include <system_error>

namespace gndd_store {
namespace {

// Closes every store when the library is unloaded or the process exits normally.
struct CloseStoresAtExit {
  ~CloseStoresAtExit() { SessionRegistry::Instance().CloseAll(); }
} g_closeStoresAtExit;

// "dir", "dir/" and "dir/./" name one store.
std::filesystem::path Canonical(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, error);
  if (error) canonical = dir.lexically_normal();
  // A trailing slash leaves an empty filename, so "data/" becomes "data"; the root, which has no
  // filename either, is kept as it is.
  if (!canonical.has_filename() && canonical.has_parent_path() &&
      canonical != canonical.root_path()) {
    canonical = canonical.parent_path();
  }
  return canonical;
}

}  // namespace

SessionRegistry& SessionRegistry::Instance() {
  static auto* registry = new SessionRegistry();  // late calls at exit must still find it
  return *registry;
}

Store* SessionRegistry::StoreFor(const std::filesystem::path& dataDir, std::string& reason) {
  const std::filesystem::path key = Canonical(dataDir);
  {
    std::shared_lock lock(mutex_);
    const auto it = stores_.find(key);
    if (it != stores_.end()) return it->second.get();
  }
  // Opening happens without mutex_, so Resolve is not held up. The caller must hold openMutex_:
  // otherwise two threads could open the same key, and emplace would discard the second store
  // while its pointer is returned.
  std::unique_ptr<Store> opened = Store::Open(key, reason);
  if (!opened) return nullptr;
  Store* store = opened.get();
  std::unique_lock lock(mutex_);
  stores_.emplace(key, std::move(opened));
  return store;
}

StatisticHandle SessionRegistry::OpenSession(const std::filesystem::path& dataDir, SessionRow row,
                                             std::string& reason) {
  Store* store = nullptr;
  {
    std::lock_guard open(openMutex_);
    store = StoreFor(dataDir, reason);
  }
  if (store == nullptr) return 0;

  {
    std::unique_lock lock(mutex_);
    // Never 0, never reused while the process lives (wraps only after 2^32 - 1 sessions).
    if (++lastHandle_ == 0) ++lastHandle_;
    row.handle = lastHandle_;
  }
  const StatisticHandle handle = row.handle;
  const WriteResult result = store->Submit(std::move(row));
  if (!result.committed) {
    reason = "cannot record the session: " + result.error;
    return 0;
  }
  // Until the commit has succeeded no lookup finds the handle; a failed Init still uses up its
  // number.
  std::unique_lock lock(mutex_);
  sessions_.emplace(handle, Session{store, result.rowId});
  latest_ = store;
  return handle;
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

void SessionRegistry::CloseAll() {
  std::shared_lock lock(mutex_);
  for (const auto& [dir, store] : stores_) store->Close();
}

}  // namespace gndd_store
