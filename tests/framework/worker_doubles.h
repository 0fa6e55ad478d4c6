// A worker that reports where and how its Action ran and when it was destroyed.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_framework/workers.h"
#include "numora/host/base_thread.h"

// Filled by a worker, read by the test once the worker has finished.
class WorkerReport {
 public:
  struct Action {
    std::thread::id thread;
    std::string workerName;  // host_framework::CurrentWorkerName() inside Action
  };

  void RecordAction() {
    Action action{std::this_thread::get_id(), host_framework::CurrentWorkerName()};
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
