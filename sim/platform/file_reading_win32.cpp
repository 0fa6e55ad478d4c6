/*
 * Reads a file through a Win32 handle in bounded chunks and translates system error codes into
 * reasons. The handle wrapper closes the file on each way out, including the early error returns.
 * Reading stops at the end of the data or one byte past the limit, whichever comes first.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/file_reading.h"

namespace numora_sim {
namespace {

// The reasons a scenario cannot be read, in the same words on every system; others in the
// system's own.
FileReadError FromSystem(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return FileReadError{"No such file or directory"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return FileReadError{"Permission denied"};
    default:
      break;
  }
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through this
  // argument, hence the cast from a pointer to a pointer. The buffer must be released with
  // LocalFree, which accepts null if nothing was allocated.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(code);
  LocalFree(text);
  // System messages usually end in a full stop and a line break; trimming them lets the reason
  // stand inside a longer line.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
    reason.pop_back();
  }
  return FileReadError{reason};
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that is the value to
    // test for.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::variant<std::string, FileReadError> ReadFileUpTo(const std::filesystem::path& path,
                                                      std::size_t limit) {
  // Backup semantics open a folder too, so that it can be told apart from a missing file.
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return FromSystem(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return FromSystem(GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileReadError{"Is a directory"};

  std::string bytes;
  char buffer[64 * 1024];
  while (bytes.size() <= limit) {
    // The chunk is at most 65536 bytes, so the cast to DWORD loses nothing.
    const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, limit + 1 - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
      // Fetched at once, because a later system call could overwrite it.
      const DWORD code = GetLastError();
      // A pipe whose writer has closed reports an error instead of zero bytes; both codes mean the
      // end of the data, and what was read so far is returned.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) break;
      return FromSystem(code);
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

}  // namespace numora_sim
