// The host framework's worker thread. A worker is filled before Run(); Run() starts a thread
// of its own that calls Action() once. When _bAutoDelete is set, the framework destroys the
// object through its virtual destructor after Action() returns: nobody else may release it.
#pragma once

#include <atomic>
#include <string>

#include "numora/host/api_export.h"

// Why a piece of work (a worker's report, or the start of one) was not done.
enum class WorkFailure {
  kOutOfMemory,     // an allocation failed
  kOtherException,  // anything else that was thrown
};

class HOST_FRAMEWORK_API BaseThread {
 public:
  explicit BaseThread(std::string name);
  BaseThread(const BaseThread&) = delete;
  BaseThread& operator=(const BaseThread&) = delete;
  virtual ~BaseThread();

  // True once Exit() has been asked for; a long Action() polls it.
  virtual bool CheckExit();
  // Waits up to `milliseconds` for Action() to return. Only for workers that do not delete
  // themselves; returns whether Action() has returned.
  virtual bool WaitExit(unsigned long milliseconds);
  // The worker's body, run once on the new thread.
  virtual int Action();

  // Starts the thread. If the system refuses one, or as many workers as the framework allows
  // have threads of their own already, Action() runs on the calling thread instead, so that
  // the work is never lost; false then. The first refusal is retried briefly; during a
  // shortage that follows it, refused starts fall back at once, without waiting. Never throws.
  bool Run();
  void Exit();

  const std::string& Name() const { return _strName; }

  // Says that `what` (a worker, or the operation that was to start or run one) dropped its
  // work, and why: for code that catches its own failures, since nothing may be thrown across
  // a library's boundary. The framework counts it by cause and writes the first failure of
  // each cause to the debug log. Never throws; `what` is read during the call only.
  static void ReportFailure(const char* what, WorkFailure cause) noexcept;

 protected:
  bool _bAutoDelete = false;

 private:
  friend struct BaseThreadRunner;

  std::string _strName;
  std::atomic<bool> _bExitRequested{false};
  std::atomic<bool> _bFinished{false};
};
