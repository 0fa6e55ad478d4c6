// Messages and handlers for testing the hub and the messages' own dispatch. Every handler
// operation is written to a shared CallLog, so a test sees which handler was called, with
// which message object, on which thread, and in what order.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "numora/host/message.h"
#include "numora/host/wide_text.h"

// A notification with a text long enough to live on the heap, so that a copy that shared it
// would show.
class ProbeMsg : public BaseMessage<ProbeMsg> {
 public:
  ProbeMsg() { ++live; }
  ProbeMsg(const ProbeMsg& other)
      : BaseMessage(other), text(other.text), narrow(other.narrow), number(other.number) {
    ++live;
  }
  ProbeMsg& operator=(const ProbeMsg&) = default;
  ~ProbeMsg() override { --live; }

  // Instances alive in the process: shows whether every heap copy was destroyed.
  static inline std::atomic<int> live{0};

  WideString text;
  std::string narrow;
  int number = 0;
};

// A query a provider answers in place.
class QueryMsg : public BaseMessage<QueryMsg> {
 public:
  int question = 0;
  int answer = 0;
  WideString answeredBy;
};

// Another notification type, for the type tests.
class OtherMsg : public BaseMessage<OtherMsg> {
 public:
  int value = 0;
};

struct Call {
  std::string what;  // "<handler name>.<operation>"
  const void* message;
  std::thread::id thread;
};

class CallLog {
 public:
  void Add(std::string what, const void* message) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(what), message, std::this_thread::get_id()});
  }

  std::vector<Call> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& call : Calls()) names.push_back(call.what);
    return names;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// A notification handler; attached to the hub from construction to destruction. When it is
// asynchronous it owns every message it is handed, as a host's asynchronous handler does.
template <class T>
class TestHandler : public BaseHandler<T> {
 public:
  TestHandler(CallLog& log, std::string name, bool result = true, bool async = false)
      : log_(log), name_(std::move(name)), result_(result), async_(async) {}

  bool IsAsync() const override { return async_; }

  bool Handle(const T* message) override {
    log_.Add(name_ + ".Handle", message);
    if (async_) {
      std::lock_guard lock(ownedMutex_);
      owned_.emplace_back(message);
    }
    if (onHandle) onHandle(message);
    return result_;
  }

  void Begin(const T* message) override { log_.Add(name_ + ".Begin", message); }
  void End(const T* message) override { log_.Add(name_ + ".End", message); }

  std::function<void(const T*)> onHandle;

 private:
  CallLog& log_;
  std::string name_;
  bool result_;
  bool async_;
  std::mutex ownedMutex_;
  std::vector<std::unique_ptr<const T>> owned_;
};

// A handler of a class derived from the handler template; it must pass the type test too.
template <class T>
class DerivedTestHandler : public TestHandler<T> {
 public:
  using TestHandler<T>::TestHandler;
};

// A data provider; attached to the hub from construction to destruction.
template <class T>
class TestProvider : public BaseGetData<T> {
 public:
  TestProvider(CallLog& log, std::string name, bool result = true, bool async = false)
      : log_(log), name_(std::move(name)), result_(result), async_(async) {}

  bool IsAsync() const override { return async_; }

  bool ProvideData(T* message) override {
    log_.Add(name_ + ".ProvideData", message);
    if (onProvide) onProvide(message);
    return result_;
  }

  std::function<void(T*)> onProvide;

 private:
  CallLog& log_;
  std::string name_;
  bool result_;
  bool async_;
};

template <class T>
class DerivedTestProvider : public TestProvider<T> {
 public:
  using TestProvider<T>::TestProvider;
};

// An IHandler that is neither a notification handler nor a provider; never attached.
class ForeignHandler : public IHandler {
 public:
  const char* GetType() const override { return "foreign"; }
};
