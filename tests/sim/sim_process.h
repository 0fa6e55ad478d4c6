// numora-sim as a child process: its exit code, and what it wrote to standard output and
// standard error, kept apart. On POSIX a run can be started as an unprivileged user (when
// the test runs as root, where permissions would not refuse anything) and with a terminal as
// its standard error; Windows (sim_process_win32.cpp) offers neither, and such a run ends
// with kCouldNotStart at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim_test {

struct SimResult {
  int exitCode = -1;  // -1: did not exit normally, or timed out
  std::string out, err;
};

struct SimOptions {
  bool asUnprivilegedUser = false;  // as "nobody" when the test runs as root
  bool stderrIsTerminal = false;    // a pseudo-terminal, read like a pipe
  std::chrono::seconds timeout{120};
};

// Whether this process is the system's superuser, whom permissions do not refuse (never on
// Windows, whose runs cannot change user anyway).
bool RunsAsRoot();

// Exit code of a child that could not become the unprivileged user or exec numora-sim.
inline constexpr int kCouldNotStart = 127;

class SimProcess {
 public:
  SimProcess(const std::vector<std::string>& args, const SimOptions& options = {});
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess();  // kills the child if it still runs

  // Sends the child what Ctrl-C sends (SIGINT); false where a test cannot (Windows, whose
  // console control events reach a whole console, not one child).
  bool Interrupt();

  // Reads both outputs to their end and reaps the child.
  SimResult Wait();

 private:
  // A process id and descriptors on POSIX, handles on Windows; -1: none.
  std::intptr_t process_ = -1;
  std::intptr_t out_ = -1, err_ = -1;
  std::chrono::seconds timeout_;
};

inline SimResult RunSim(const std::vector<std::string>& args, const SimOptions& options = {}) {
  return SimProcess(args, options).Wait();
}

}  // namespace sim_test
