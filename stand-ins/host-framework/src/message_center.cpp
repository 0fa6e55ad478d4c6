// The hub: handlers in attach order, dispatch on the caller's thread.
#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "host/message.h"
#include "host/message_center.h"
#include "host_framework/hub.h"

namespace {

class HubImpl final : public MessageCenter {
 public:
  bool Attach(IHandler* handler) override {
    std::lock_guard lock(mutex_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) {
      handlers_.push_back(handler);
    }
    return true;
  }

  bool Detach(IHandler* handler) override {
    std::lock_guard lock(mutex_);
    const auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return false;
    handlers_.erase(it);
    return true;
  }

  // The list is copied, so handlers may send, query, attach or detach while being called.
  // A handler detached before its turn (and perhaps destroyed) is skipped.
  bool Send(const IMessage* message) override {
    if (message == nullptr) return false;
    bool taken = false;
    for (IHandler* handler : Snapshot()) {
      if (!IsAttached(handler)) continue;
      message->DispatchBegin(handler);
      taken = message->DispatchHandle(handler) || taken;
      message->DispatchEnd(handler);
    }
    return taken;
  }

  bool GetData(IMessage* message) override {
    if (message == nullptr) return false;
    for (IHandler* handler : Snapshot()) {
      if (IsAttached(handler) && message->DispatchGetData(handler)) return true;
    }
    return false;
  }

  void RecordHandle(IHandler* handler, const IMessage* message) override {
    std::lock_guard lock(mutex_);
    records_[recordCount_ % records_.size()] = {handler, message};
    ++recordCount_;
  }

  std::vector<host_framework::HandleRecord> RecentRecords() const {
    std::lock_guard lock(mutex_);
    std::vector<host_framework::HandleRecord> recent;
    const std::size_t kept = std::min(recordCount_, records_.size());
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
    recordCount_ = 0;
  }

  std::vector<const IHandler*> Attached() const {
    std::lock_guard lock(mutex_);
    return {handlers_.begin(), handlers_.end()};
  }

 private:
  std::vector<IHandler*> Snapshot() const {
    std::lock_guard lock(mutex_);
    return handlers_;
  }

  bool IsAttached(const IHandler* handler) const {
    std::lock_guard lock(mutex_);
    return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
  }

  mutable std::mutex mutex_;
  std::vector<IHandler*> handlers_;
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
