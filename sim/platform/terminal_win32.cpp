// A console answers GetConsoleMode; a pipe, a file or Wine's output redirected does not.
#include <windows.h>
// windows.h first.
#include <io.h>

#include "platform/terminal.h"

namespace numora_sim {
namespace {

std::atomic<bool>* gInterrupted = nullptr;

// On a thread of the system's own. The first Ctrl-C is taken; after it the handler lets the
// next one end the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (gInterrupted == nullptr || gInterrupted->exchange(true)) return FALSE;
  return TRUE;
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>& interrupted) {
  gInterrupted = &interrupted;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool IsTerminal(std::FILE* stream) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace numora_sim
