// The process's stores and the sessions opened in them. Each successful Init opens a
// session with a fresh handle; sessions of the same data directory share one store.
//
// Where a call with a handle that names no session goes (handle 0, or a value this process
// never issued): into the store of the most recent successful Init, with no session; when
// no store is open yet, nowhere.
//
// Stores live until the process exits and are never closed: a call that arrives while the
// process exits is still committed. Only a store whose database was removed or replaced is
// set aside, by the next Init of its directory, which opens the store anew; the sessions of
// the old one keep failing. A store that found its database damaged (it set the files aside)
// is followed by a store opened anew at once, where its sessions are recorded again with the
// same handles and go on. A store that fails to open, or whose first session cannot be
// recorded, is not kept: the next Init tries again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "../write_requests.h"
#include "numora/host/statistics_library.h"
#include "store.h"

namespace gndd_store {

class SessionRegistry {
 public:
  static SessionRegistry& Instance();

  // Opens (or reuses) the store of `dataDir` and records a session there; the session's
  // handle, or 0 with a reason. `budget`, when given, is the store's disk budget from now
  // on (a store opened without one has DiskBudget::kDefaultBytes). Throws std::bad_alloc.
  StatisticHandle OpenSession(const std::filesystem::path& dataDir, SessionRow row,
                              std::optional<std::uint64_t> budget, std::string& reason);

  struct Target {
    Store* store = nullptr;
    Origin origin;
  };
  // The store and origin a call with `handle` is recorded under; nullopt when there is none.
  std::optional<Target> Resolve(StatisticHandle handle, std::int64_t atMs) const;

  // After `damaged` stopped on damage: opens the store of its directory anew and records its
  // sessions there again, unless another call did so already. False (with a diagnostic) when
  // there is no store to go on in. Throws std::bad_alloc.
  bool FollowDamagedStore(const Store* damaged);

  // At exit: checkpoints every store that no call is using.
  void CheckpointAll() noexcept;

 private:
  SessionRegistry() = default;

  struct Session {
    Store* store;
    std::int64_t id;
    SessionRow row;  // as Init recorded it, to record it again in a store opened anew
  };

  // FollowDamagedStore, with openMutex_ held.
  bool Follow(const Store* damaged);
  // The current store of `key`, or null.
  Store* CurrentStore(const std::string& key) const;

  std::mutex openMutex_;  // one Init opens a given store at a time
  mutable std::shared_mutex mutex_;
  std::map<std::string, std::unique_ptr<Store>> stores_;
  std::vector<std::unique_ptr<Store>> replaced_;  // kept for the sessions still naming them
  std::unordered_map<StatisticHandle, Session> sessions_;
  Store* latest_ = nullptr;
  StatisticHandle lastHandle_ = 0;
};

}  // namespace gndd_store
