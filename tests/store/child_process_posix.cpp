/*
 * Spawns the child with its output on a pipe, reads that pipe under a deadline and reaps the
 * process. A failed start leaves pid at -1, which the other methods take as not started. Once Wait
 * has reaped the child, its status is kept for later calls and Kill sends nothing, since the
 * system may reuse the pid.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"

extern char** environ;

namespace store_test {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;
  bool reaped = false;
  int status = 0;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool withErrors)
    : impl_(std::make_unique<Impl>()) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // The parent closes its write end too, after the spawn: one left open here would keep read from
  // ever reporting the end.
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return;
  }
  impl_->pid = pid;
  impl_->out = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0 && !impl_->reaped) {
    Kill();
    Wait();
  }
  if (impl_->out >= 0) ::close(impl_->out);
}

bool ChildProcess::started() const { return impl_->pid > 0; }

ChildProcess::Read ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (impl_->out < 0) return Read::kEnd;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit; less than a millisecond left
    // truncates to 0 and counts as timed out.
    if (left.count() <= 0) return Read::kTimeout;
    pollfd fd{impl_->out, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    // An interrupted wait works out the time left anew, so signals don't extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::kTimeout;
    char chunk[4096];
    const ssize_t got = ::read(impl_->out, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(impl_->out);
      // Later calls then report the end at once, and the destructor doesn't close the descriptor
      // twice.
      impl_->out = -1;
      return Read::kEnd;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return Read::kData;
  }
}

void ChildProcess::Kill() {
  if (impl_->pid > 0 && !impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

ChildExit ChildProcess::Wait() {
  if (impl_->pid <= 0) return {};
  if (!impl_->reaped) {
    while (::waitpid(impl_->pid, &impl_->status, 0) < 0 && errno == EINTR) {
    }
    impl_->reaped = true;
  }
  const int status = impl_->status;
  ChildExit result;
  // An exit with 3 gives exited and code 3; a death by SIGKILL gives killed and code -1.
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : -1;
  result.killed = WIFSIGNALED(status);
  return result;
}

}  // namespace store_test
