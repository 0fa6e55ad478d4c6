/*
 * Starts the simulator with fork and exec, with its output on a pipe and its errors on a second
 * pipe or a pseudo-terminal, and collects both until they close or time runs out. The constructor
 * reports no failure itself: process_ stays at -1, and Wait then returns the default result. Wait
 * reaps the child and resets process_, so neither Interrupt nor the destructor can signal a
 * process id that the system may have reused.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "sim_process.h"

namespace sim_test {
namespace {

constexpr uid_t kNobody = 65534;

// A pseudo-terminal: the master to read, the slave for the child.
bool OpenTerminal(int& master, int& slave) {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The slave can
  // be opened only after grantpt and unlockpt.
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
  const char* name = ::ptsname(master);
  slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  return slave >= 0;
}

}  // namespace

bool RunsAsRoot() { return ::geteuid() == 0; }

SimProcess::SimProcess(const std::vector<std::string>& args, const SimOptions& options)
    : timeout_(options.timeout) {
  std::vector<std::string> argv = {NUMORA_SIM_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // These point into the strings of argv, which must not change before execv. Both are built ahead
  // of the fork because allocating in the child is not safe.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int outPipe[2], errPipe[2] = {-1, -1};
  // dup2 clears close-on-exec on its copies, so the child keeps its standard descriptors and loses
  // the originals.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
  int errWrite = -1;
  if (options.stderrIsTerminal) {
    int master = -1;
    const bool opened = OpenTerminal(master, errWrite);
    // Stored before the check so that the destructor closes the master even when the slave could
    // not be opened.
    err_ = master;
    if (!opened) return;
  } else {
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
    err_ = errPipe[0];
    errWrite = errPipe[1];
  }
  const bool dropPrivileges = options.asUnprivilegedUser && ::geteuid() == 0;
  const pid_t pid = ::fork();
  process_ = pid;
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errWrite, STDERR_FILENO);
    // The user id goes last: once it is dropped, the process may no longer change its groups.
    if (dropPrivileges &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(kCouldNotStart);
    }
    ::execv(pointers[0], pointers.data());
    ::_exit(kCouldNotStart);
  }
  ::close(outPipe[1]);
  ::close(errWrite);
  // The parent has to give up its write ends first, or its reads would never meet the end of the
  // output.
  out_ = outPipe[0];
}

SimProcess::~SimProcess() {
  if (process_ > 0) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    ::waitpid(static_cast<pid_t>(process_), nullptr, 0);
  }
  if (out_ >= 0) ::close(static_cast<int>(out_));
  if (err_ >= 0) ::close(static_cast<int>(err_));
}

bool SimProcess::Interrupt() {
  // The check matters because kill with -1 signals every process the caller may signal.
  return process_ > 0 && ::kill(static_cast<pid_t>(process_), SIGINT) == 0;
}

SimResult SimProcess::Wait() {
  SimResult result;
  if (process_ <= 0) return result;
  const auto pid = static_cast<pid_t>(process_);
  // The time allowed runs from this call, not from the child's start.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  std::string* into[2] = {&result.out, &result.err};
  int out = static_cast<int>(out_), err = static_cast<int>(err_);
  int* fds[2] = {&out, &err};
  while (out >= 0 || err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // poll skips negative descriptors, so an output that has ended can keep its place.
    pollfd polled[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    const int ready = ::poll(polled, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] < 0 || polled[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(*fds[i], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // end of a pipe; EIO from a terminal whose last writer closed it
        ::close(*fds[i]);
        *fds[i] = -1;
        continue;
      }
      into[i]->append(chunk, static_cast<std::size_t>(got));
    }
  }
  int status = 0;
  if (out >= 0 || err >= 0) ::kill(pid, SIGKILL);  // timed out
  ::waitpid(pid, &status, 0);
  process_ = -1;
  // After a timeout these may still be open, and the destructor closes them.
  out_ = out;
  err_ = err;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace sim_test
