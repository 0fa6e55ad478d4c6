// The host framework's worker thread. A worker is filled before Run(); Run() starts a thread
// of its own that calls Action() once. When _bAutoDelete is set, the framework destroys the
// object through its virtual destructor after Action() returns: nobody else may release it.
#pragma once

#include <atomic>
#include <string>

#include "numora/host/api_export.h"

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

  // Starts the thread. If the system refuses one, Action() runs on the calling thread instead,
  // so that the work is never lost; false then. The first refusal is retried briefly; during
  // a shortage that follows it, refused starts fall back at once, without waiting.
  bool Run();
  void Exit();

  const std::string& Name() const { return _strName; }

 protected:
  bool _bAutoDelete = false;

 private:
  friend struct BaseThreadRunner;

  std::string _strName;
  std::atomic<bool> _bExitRequested{false};
  std::atomic<bool> _bFinished{false};
};
