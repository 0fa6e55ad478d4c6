// The hub: handlers in attach order, dispatch on the caller's thread.
#include "numora/host/message_center.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "host_framework/hub.h"
#include "numora/host/message.h"

namespace {

// A published handler list is never modified, only replaced, so a dispatch can walk its snapshot
// without the lock. The mutex is not recursive: it must be free while a handler runs, or a handler
// calling back into the hub would deadlock.
class HubImpl final : public MessageCenter {
 public:
  // Attaching and detaching replace the list; a dispatch under way keeps the list it took.
  bool Attach(IHandler* handler) override {
    std::lock_guard lock(mutex_);
    // Attaching a handler again adds no second entry and still counts as success.
    if (Contains(*handlers_, handler)) return true;
    auto changed = std::make_shared<std::vector<IHandler*>>(*handlers_);
    changed->push_back(handler);
    handlers_ = std::move(changed);
    return true;
  }

  bool Detach(IHandler* handler) override {
    std::lock_guard lock(mutex_);
    if (!Contains(*handlers_, handler)) return false;
    auto changed = std::make_shared<std::vector<IHandler*>>(*handlers_);
    changed->erase(std::find(changed->begin(), changed->end(), handler));
    handlers_ = std::move(changed);
    return true;
  }

  // Handlers may send, query, attach or detach while being called. A handler detached before
  // its turn (and perhaps destroyed) is skipped.
  bool Send(const IMessage* message) override {
    if (message == nullptr) return false;
    bool taken = false;
    // A handler attached during this loop is not in the snapshot and first sees the next message.
    const auto handlers = Snapshot();  // kept alive for the whole loop
    for (IHandler* handler : *handlers) {
      // Looks in the current list, not the snapshot, and releases the lock before the handler is
      // called.
      if (!IsAttached(handler)) continue;
      message->DispatchBegin(handler);
      // The call stands left of || so that it runs even when an earlier handler has taken the
      // message; the other way round, later handlers would be skipped.
      taken = message->DispatchHandle(handler) || taken;
      message->DispatchEnd(handler);
    }
    return taken;
  }

  bool GetData(IMessage* message) override {
    if (message == nullptr) return false;
    const auto handlers = Snapshot();
    for (IHandler* handler : *handlers) {
      // The first handler to supply data ends the search, so attach order decides between several
      // providers.
      if (IsAttached(handler) && message->DispatchGetData(handler)) return true;
    }
    return false;
  }

  void RecordHandle(IHandler* handler, const IMessage* message) override {
    std::lock_guard lock(mutex_);
    // The array is a ring: with 256 slots, record 256 (counting from 0) lands in slot 0 and
    // overwrites the oldest. Only the pointers are stored, and the hub never follows them, so the
    // objects may be gone when a record is read.
    records_[recordCount_ % records_.size()] = {handler, message};
    ++recordCount_;
  }

  std::vector<host_framework::HandleRecord> RecentRecords() const {
    std::lock_guard lock(mutex_);
    std::vector<host_framework::HandleRecord> recent;
    const std::size_t kept = std::min(recordCount_, records_.size());
    // After 300 records, kept is 256 and i runs from 44 to 299: slots 44 to 255, then 0 to 43,
    // which is oldest first.
    for (std::size_t i = recordCount_ - kept; i < recordCount_; ++i) {
      recent.push_back(records_[i % records_.size()]);
    }
    return recent;
  }

  std::size_t RecordCount() const {
    std::lock_guard lock(mutex_);
    return recordCount_;
  }

  void ClearRecords() {
    std::lock_guard lock(mutex_);
    // Old entries stay in the array but are out of reach, since readers derive their range from
    // the count.
    recordCount_ = 0;
  }

  std::vector<const IHandler*> Attached() const {
    const auto handlers = Snapshot();
    return {handlers->begin(), handlers->end()};
  }

 private:
  using HandlerList = std::vector<IHandler*>;

  static bool Contains(const HandlerList& list, const IHandler* handler) {
    return std::find(list.begin(), list.end(), handler) != list.end();
  }

  // Copies only the shared pointer under the lock; the holder keeps that list alive after Attach
  // or Detach has published another.
  std::shared_ptr<const HandlerList> Snapshot() const {
    std::lock_guard lock(mutex_);
    return handlers_;
  }

  bool IsAttached(const IHandler* handler) const {
    std::lock_guard lock(mutex_);
    return Contains(*handlers_, handler);
  }

  mutable std::mutex mutex_;
  std::shared_ptr<const HandlerList> handlers_ = std::make_shared<const HandlerList>();
  std::array<host_framework::HandleRecord, host_framework::kKeptHandleRecords> records_{};
  std::size_t recordCount_ = 0;
};

// Never destroyed: handlers may detach during static destruction.
HubImpl& Hub() {
  static auto* hub = new HubImpl();
  return *hub;
}

}  // namespace

MessageCenter* Singleton::GetMessageCenter() { return &Hub(); }

namespace host_framework {
std::vector<HandleRecord> RecentHandleRecords() { return Hub().RecentRecords(); }
std::size_t HandleRecordCount() { return Hub().RecordCount(); }
void ClearHandleRecords() { Hub().ClearRecords(); }
std::vector<const IHandler*> AttachedHandlers() { return Hub().Attached(); }
}  // namespace host_framework
