// A worker that reports where and how its Action ran and when it was destroyed.
#pragma once

#include <pthread.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/base_thread.h"
#include "host_framework/workers.h"

// The calling thread's name as the OS keeps it.
inline std::string OsThreadName() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

inline std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

// Filled by a worker, read by the test once the worker has finished.
class WorkerReport {
 public:
  struct Action {
    std::thread::id thread;
    std::string osName;
    std::string workerName;  // host_framework::CurrentWorkerName() inside Action
    std::size_t stackSize;
  };

  void RecordAction() {
    Action action{std::this_thread::get_id(), OsThreadName(), host_framework::CurrentWorkerName(),
                  OwnStackSize()};
    std::lock_guard lock(mutex_);
    actions_.push_back(std::move(action));
    events_.push_back("action");
  }

  void RecordDestroyed() {
    std::lock_guard lock(mutex_);
    events_.push_back("destroyed");
  }

  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<Action> Actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Action> actions_;
};

class ProbeWorker : public BaseThread {
 public:
  ProbeWorker(std::string name, WorkerReport& report, bool autoDelete,
              std::function<void(ProbeWorker&)> body = {})
      : BaseThread(std::move(name)), report_(report), body_(std::move(body)) {
    _bAutoDelete = autoDelete;
  }
  ~ProbeWorker() override { report_.RecordDestroyed(); }

  int Action() override {
    report_.RecordAction();
    if (body_) body_(*this);
    return 0;
  }

 private:
  WorkerReport& report_;
  std::function<void(ProbeWorker&)> body_;
};
