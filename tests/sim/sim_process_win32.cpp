// numora-sim.exe as a child: its two outputs come through pipes, each drained by a thread of
// its own (Windows cannot wait on anonymous pipes with a deadline), and the deadline is the
// wait for the process itself.
#include <windows.h>

#include <filesystem>
#include <thread>
#include <utility>

#include "numora_testing/windows_command_line.h"
#include "sim_process.h"

namespace sim_test {
namespace {

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Reads `pipe` to its end into `into`, then closes it.
std::thread Drain(HANDLE pipe, std::string& into) {
  return std::thread([pipe, &into] {
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
    CloseHandle(pipe);
  });
}

}  // namespace

bool RunsAsRoot() { return false; }

SimProcess::SimProcess(const std::vector<std::string>& args, const SimOptions& options)
    : timeout_(options.timeout) {
  // Neither another user nor a terminal can be handed to a child here.
  if (options.asUnprivilegedUser || options.stderrIsTerminal) return;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return;
  if (!CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return;
  }
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  const std::filesystem::path program = std::filesystem::path(NUMORA_SIM_PATH);
  std::wstring commandLine = numora_testing::WindowsCommandLine(program, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!created) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return;
  }
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  out_ = reinterpret_cast<std::intptr_t>(outRead);
  err_ = reinterpret_cast<std::intptr_t>(errRead);
}

SimProcess::~SimProcess() {
  if (process_ != -1) {
    TerminateProcess(AsHandle(process_), 1);
    WaitForSingleObject(AsHandle(process_), INFINITE);
    CloseHandle(AsHandle(process_));
  }
  if (out_ != -1) CloseHandle(AsHandle(out_));
  if (err_ != -1) CloseHandle(AsHandle(err_));
}

bool SimProcess::Interrupt() { return false; }

SimResult SimProcess::Wait() {
  SimResult result;
  if (process_ == -1) {
    result.exitCode = kCouldNotStart;
    return result;
  }
  std::thread out = Drain(AsHandle(std::exchange(out_, -1)), result.out);
  std::thread err = Drain(AsHandle(std::exchange(err_, -1)), result.err);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_).count();
  const HANDLE process = AsHandle(std::exchange(process_, -1));
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(millis)) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 1);  // timed out
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // The pipes end once the child has gone.
  out.join();
  err.join();
  result.exitCode = ended ? static_cast<int>(code) : -1;
  // The child's text-mode output ends its lines with "\r\n".
  for (std::string* text : {&result.out, &result.err}) {
    std::string plain;
    for (std::size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      plain += (*text)[i];
    }
    *text = std::move(plain);
  }
  return result;
}

}  // namespace sim_test
