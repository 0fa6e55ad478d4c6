// A console answers GetConsoleMode; a pipe, a file or Wine's output redirected does not.
#include <windows.h>
// windows.h first.
#include <io.h>

#include "terminal.h"

namespace numora_sim {

bool IsTerminal(std::FILE* stream) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace numora_sim
