// The child's output comes through an anonymous pipe, which Windows cannot wait on with a
// deadline: a thread of ours reads it and hands each piece over under a lock, and ReadMore
// waits for the hand-over with the deadline.
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "numora_testing/windows_command_line.h"

namespace store_test {
namespace {

// The exit code Kill() gives the child, which no child of the tests ends with by itself.
constexpr UINT kKilledExitCode = 0xDEAD;

}  // namespace

struct ChildProcess::Impl {
  PROCESS_INFORMATION process{};
  bool running = false;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable arrived;
  std::string pending;  // read by the thread, not yet taken
  bool ended = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool withErrors)
    : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = numora_testing::WindowsCommandLine(
      std::filesystem::path(argv[0]), std::vector<std::string>(argv.begin() + 1, argv.end()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = withErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
  const BOOL created =
      CreateProcessW(std::filesystem::path(argv[0]).c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, 0, nullptr, nullptr, &startup, &impl_->process);
  CloseHandle(writeEnd);
  if (!created) {
    CloseHandle(readEnd);
    return;
  }
  impl_->running = true;
  Impl& impl = *impl_;
  impl_->reader = std::thread([&impl, readEnd] {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      std::lock_guard lock(impl.mutex);
      impl.pending.append(chunk, got);
      impl.arrived.notify_all();
    }
    CloseHandle(readEnd);
    std::lock_guard lock(impl.mutex);
    impl.ended = true;
    impl.arrived.notify_all();
  });
}

ChildProcess::~ChildProcess() {
  if (impl_->running) {
    Kill();
    Wait();
  }
  // The pipe ends once the child (and whatever it started) has gone.
  if (impl_->reader.joinable()) impl_->reader.join();
  if (impl_->process.hProcess != nullptr) CloseHandle(impl_->process.hProcess);
  if (impl_->process.hThread != nullptr) CloseHandle(impl_->process.hThread);
}

bool ChildProcess::started() const { return impl_->process.hProcess != nullptr; }

ChildProcess::Read ChildProcess::ReadMore(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->arrived.wait_until(lock, deadline,
                                 [&] { return !impl_->pending.empty() || impl_->ended; })) {
    return Read::kTimeout;
  }
  if (impl_->pending.empty()) return Read::kEnd;
  buffer_ += impl_->pending;
  impl_->pending.clear();
  return Read::kData;
}

void ChildProcess::Kill() {
  if (impl_->running) TerminateProcess(impl_->process.hProcess, kKilledExitCode);
}

ChildExit ChildProcess::Wait() {
  if (!started()) return {};
  WaitForSingleObject(impl_->process.hProcess, INFINITE);
  impl_->running = false;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.hProcess, &code);
  ChildExit result;
  result.killed = code == kKilledExitCode;
  result.exited = !result.killed;
  result.code = static_cast<int>(code);
  return result;
}

}  // namespace store_test
