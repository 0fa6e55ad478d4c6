/*
 * Starts a child with posix_spawn, its output going into a pipe, and polls that pipe so that reads
 * can keep a deadline. Impl carries the process ID, the read end and the exit status between
 * calls. End of output closes the read end, and the first Wait stores the status for later ones.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "numora_testing/child_process.h"

extern char** environ;

namespace numora_testing {

// `pid` stays -1 unless the spawn succeeds, which is what started() tests; `out` is -1 before that
// and again after end of output.
struct ChildProcess::Impl {
  pid_t pid = -1;
  int out = -1;
  bool reaped = false;
  int status = 0;
};

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, bool withErrors)
    : impl_(std::make_unique<Impl>()) {
  // Close-on-exec, so that children started meanwhile by other threads do not hold the pipe
  // open; the dup2 onto standard output leaves the child's copy open.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (withErrors) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here until the spawn
  // is done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error number, so the message below uses `rc` and not errno.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next, as reading could not reach end of output while it
  // stayed open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    error_ = "cannot run " + words[0] + ": " + std::strerror(rc);
    return;
  }
  impl_->pid = pid;
  impl_->out = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0 && !impl_->reaped) {
    // Without the kill, Wait would block until the child ended by itself.
    Kill();
    Wait();
  }
  if (impl_->out >= 0) ::close(impl_->out);
}

bool ChildProcess::started() const { return impl_->pid > 0; }

ChildProcess::Read ChildProcess::ReadMore(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (impl_->out < 0) return Read::kEnd;
    int timeoutMs = -1;  // poll's "no deadline"
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // Whole milliseconds only: 0.6 ms left becomes 0 and times out without polling.
      if (left.count() <= 0) return Read::kTimeout;
      timeoutMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    pollfd fd{impl_->out, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeoutMs);
    // Going round again recomputes the time left, so signals do not stretch the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::kTimeout;
    char chunk[4096];
    const ssize_t got = ::read(impl_->out, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // Zero means every write end is closed, including copies the child passed on to its own
    // children; a read error is treated as the end too.
    if (got <= 0) {
      ::close(impl_->out);
      impl_->out = -1;
      return Read::kEnd;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return Read::kData;
  }
}

void ChildProcess::Kill() {
  // Once reaped, the ID may belong to another process, so it must not be signalled.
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
  result.exited = WIFEXITED(status);
  result.killed = WIFSIGNALED(status);
  if (result.exited) result.code = WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, reports 137.
  if (result.killed) result.code = 128 + WTERMSIG(status);
  return result;
}

std::filesystem::path ThisProgram() {
  std::error_code ignored;
  // If the link cannot be read, the result is an empty path, not an exception.
  return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

}  // namespace numora_testing
