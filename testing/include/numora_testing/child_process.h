// Runs a program as a child process and reads what it writes: line by line with a deadline
// (ChildProcess), or all of it once it has ended (RunChild).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace numora_testing {

// How a child ended.
struct ChildExit {
  bool exited = false;  // it ended by itself, with `code`
  int code = -1;        // its exit code; 128 + the signal's number when a signal ended it
  bool killed = false;  // Kill() (or a signal) ended it
};

class ChildProcess {
 public:
  // Starts `program` with `arguments` (without the program's own name) in this process's
  // environment and working directory; its standard output is ours to read, and so is its
  // standard error with `withErrors`, interleaved (else it goes where ours does).
  // started() is false when it could not be run, and error() says why.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               bool withErrors = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();

  bool started() const;
  const std::string& error() const { return error_; }
  // The next line without its line end; nullopt at end of output or after `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Every line up to end of output (or `timeout`), each ended by "\n".
  std::string ReadAll(std::chrono::milliseconds timeout);
  // What is left of the output, byte for byte, once the child has closed it.
  std::string ReadToEnd();
  // Ends the child at once: SIGKILL on POSIX, TerminateProcess on Windows.
  void Kill();
  ChildExit Wait();

 private:
  enum class Read { kData, kEnd, kTimeout };
  // Appends what the child writes next to buffer_, waiting until `deadline` at most (for
  // ever without one).
  Read ReadMore(std::optional<std::chrono::steady_clock::time_point> deadline);

  struct Impl;  // one per system: child_process_posix.cpp, child_process_win32.cpp
  std::unique_ptr<Impl> impl_;
  std::string buffer_;
  std::string error_;
};

struct ChildResult {
  bool started = false;  // false: `error` says why the child could not be run
  int exitCode = -1;     // as ChildExit::code
  std::string output;    // what it wrote to standard output and standard error, interleaved
  std::string error;
};

// Runs `program` with `arguments` and waits for it to end.
ChildResult RunChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments);

// The file of the program this process runs.
std::filesystem::path ThisProgram();

}  // namespace numora_testing
