// A debugger-output listener of the classic kind: it owns the system's DBWIN buffer and its
// two events, and keeps every text that this process writes with OutputDebugStringA while no
// debugger or handler takes it first. One listener per session at a time (the tests using it
// hold a ctest resource lock).
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DebuggerOutputListener {
 public:
  DebuggerOutputListener();
  DebuggerOutputListener(const DebuggerOutputListener&) = delete;
  DebuggerOutputListener& operator=(const DebuggerOutputListener&) = delete;
  ~DebuggerOutputListener();

  // False when the buffer or its events could not be made, or another listener has them.
  bool Listening() const { return listening_; }
  // Waits until at least `count` texts of this process have arrived; false on timeout.
  bool WaitFor(std::size_t count);
  std::vector<std::string> Texts();

 private:
  void Listen();

  HANDLE bufferReady_ = nullptr;
  HANDLE dataReady_ = nullptr;
  HANDLE buffer_ = nullptr;
  const char* view_ = nullptr;
  bool listening_ = false;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
  std::thread thread_;
};
