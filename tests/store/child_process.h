// Runs a program as a child process and reads what it prints, line by line, with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store_test {

// How a child ended.
struct ChildExit {
  bool exited = false;  // it ended by itself, with `code`
  int code = -1;
  bool killed = false;  // Kill() (or a signal) ended it
};

class ChildProcess {
 public:
  // Starts `argv[0]` with `argv`; its standard output is ours to read, and so is its
  // standard error with `withErrors` (else it goes where ours does). started() is false
  // when it could not be spawned.
  explicit ChildProcess(const std::vector<std::string>& argv, bool withErrors = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();

  bool started() const;
  // The next line without its line end; nullopt at end of output or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything up to end of output (or `timeout`).
  std::string ReadAll(std::chrono::milliseconds timeout);
  // Ends the child at once: SIGKILL on POSIX, TerminateProcess on Windows.
  void Kill();
  ChildExit Wait();

 private:
  enum class Read { kData, kEnd, kTimeout };
  // Appends what the child prints next to buffer_, waiting until `deadline` at most.
  Read ReadMore(std::chrono::steady_clock::time_point deadline);

  struct Impl;  // one per system: child_process_posix.cpp, child_process_win32.cpp
  std::unique_ptr<Impl> impl_;
  std::string buffer_;
};

}  // namespace store_test
