// The child's output comes through an anonymous pipe, which Windows cannot wait on with a
// deadline: a thread of ours reads it and hands each piece over under a lock, and ReadMore
// waits for the hand-over with the deadline.
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "numora_testing/child_process.h"
#include "numora_testing/windows_command_line.h"

namespace numora_testing {
namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument as the C runtime splits a command line: quoted when it has blanks or quotes,
// its backslashes doubled where they come before a quote.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The exit code Kill() gives the child, which no child of the tests ends with by itself.
constexpr UINT kKilledExitCode = 0xDEAD;

std::string LastError(const std::string& what) {
  return what + ": error " + std::to_string(GetLastError());
}

}  // namespace

std::wstring WindowsCommandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
  std::wstring line;
  AppendQuoted(line, program.wstring());
  for (const std::string& argument : arguments) {
    line += L' ';
    AppendQuoted(line, Wide(argument));
  }
  return line;
}

struct ChildProcess::Impl {
  PROCESS_INFORMATION process{};
  bool running = false;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable arrived;
  std::string pending;  // read by the thread, not yet taken
  bool ended = false;
};

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments, bool withErrors)
    : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    error_ = LastError("cannot make a pipe");
    return;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = WindowsCommandLine(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = withErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &impl_->process);
  CloseHandle(writeEnd);
  if (!created) {
    error_ = LastError("cannot run " + program.string());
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

ChildProcess::Read ChildProcess::ReadMore(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(impl_->mutex);
  const auto ready = [&] { return !impl_->pending.empty() || impl_->ended; };
  if (!deadline) {
    impl_->arrived.wait(lock, ready);
  } else if (!impl_->arrived.wait_until(lock, *deadline, ready)) {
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

std::filesystem::path ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace numora_testing
