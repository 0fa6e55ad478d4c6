// Runs a program as a child process and collects what it writes, for test mains that give
// each test a process of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace numora_testing {

struct ChildResult {
  bool started = false;  // false: `error` says why the child could not be run
  int exitCode = -1;     // its exit code; 128 + the signal's number when a signal ended it
  std::string output;    // what it wrote to standard output and standard error, interleaved
  std::string error;
};

// Runs `program` with `arguments` (without the program's own name) in this process's
// environment and working directory, and waits for it to end.
ChildResult RunChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments);

// The file of the program this process runs.
std::filesystem::path ThisProgram();

}  // namespace numora_testing
