// The process's stores and the sessions opened in them. Each successful Init opens a
// session with a fresh handle; sessions of the same data directory share one store.
//
// Where a call with a handle that names no session goes (handle 0, or a value this process
// never issued): into the store of the most recent successful Init, with no session; when
// no store is open yet, nowhere.
//
// Stores live until the process exits: the registry is never destroyed, and at exit every
// store is closed (queued rows committed, database checkpointed), after which calls fail.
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

#include "numora/host/statistics_library.h"
#include "store.h"
#include "write_requests.h"

namespace gndd_store {

class SessionRegistry {
 public:
  static SessionRegistry& Instance();

  // Opens (or reuses) the store of `dataDir` and records a session there; the session's
  // handle, or 0 with a reason.
  StatisticHandle OpenSession(const std::filesystem::path& dataDir, SessionRow row,
                              std::string& reason);

  struct Target {
    Store* store = nullptr;
    Origin origin;
  };
  // The store and origin a call with `handle` is recorded under; nullopt when there is none.
  std::optional<Target> Resolve(StatisticHandle handle, std::int64_t atMs) const;

  void CloseAll();

 private:
  SessionRegistry() = default;
  Store* StoreFor(const std::filesystem::path& dataDir, std::string& reason);

  struct Session {
    Store* store;
    std::int64_t id;
  };

  std::mutex openMutex_;  // one Init opens a given store at a time
  mutable std::shared_mutex mutex_;
  std::map<std::filesystem::path, std::unique_ptr<Store>> stores_;
  std::unordered_map<StatisticHandle, Session> sessions_;
  Store* latest_ = nullptr;
  StatisticHandle lastHandle_ = 0;
};

}  // namespace gndd_store
