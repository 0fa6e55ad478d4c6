// Runs a program as a child process and reads what it prints, line by line, with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace store_test {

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

  bool started() const { return pid_ > 0; }
  // The next line without its line end; nullopt at end of output or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Everything up to end of output (or `timeout`).
  std::string ReadAll(std::chrono::milliseconds timeout);
  void Kill();
  // The exit status as waitpid reports it.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace store_test
