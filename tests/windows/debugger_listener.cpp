/*
 * Plays the reader's end of the protocol by which OutputDebugStringA passes text through shared
 * memory. The constructor makes the events and the buffer, and starts a thread when it has them
 * all to itself. That thread offers the buffer, waits for a writer, copies the text out and keeps
 * it if this process wrote it. Waiting for texts and reading them use the same mutex as the
 * thread.
 */
#include "debugger_listener.h"

#include <chrono>
#include <cstring>

namespace {
// The buffer holds the writer's process ID followed by its NUL-terminated text.
constexpr DWORD kBufferSize = 4096;
constexpr std::chrono::seconds kArrivalTimeout{30};
}  // namespace

DebuggerOutputListener::DebuggerOutputListener() {
  bufferReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  // Opening an existing event also succeeds, and only the last error tells; it must be read before
  // the next call overwrites it.
  const bool someoneElse = GetLastError() == ERROR_ALREADY_EXISTS;
  dataReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  buffer_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                               L"DBWIN_BUFFER");
  if (buffer_ != nullptr) {
    view_ = static_cast<const char*>(MapViewOfFile(buffer_, FILE_MAP_READ, 0, 0, kBufferSize));
  }
  listening_ = !someoneElse && bufferReady_ != nullptr && dataReady_ != nullptr && view_ != nullptr;
  if (listening_) thread_ = std::thread(&DebuggerOutputListener::Listen, this);
}

DebuggerOutputListener::~DebuggerOutputListener() {
  if (thread_.joinable()) {
    stopping_ = true;
    // Wakes the thread from its endless wait. The flag is set first, so the thread sees it on
    // waking.
    SetEvent(dataReady_);
    thread_.join();
  }
  if (view_ != nullptr) UnmapViewOfFile(view_);
  for (HANDLE handle : {buffer_, dataReady_, bufferReady_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

void DebuggerOutputListener::Listen() {
  for (;;) {
    SetEvent(bufferReady_);
    if (WaitForSingleObject(dataReady_, INFINITE) != WAIT_OBJECT_0 || stopping_) return;
    DWORD writer = 0;
    std::memcpy(&writer, view_, sizeof writer);
    const char* text = view_ + sizeof writer;
    // The length is capped at 4096 - 4 = 4092 bytes in case no terminator is there. The copy is
    // made before the buffer is offered again and overwritten.
    const std::string copy(text, strnlen(text, kBufferSize - sizeof writer));
    if (writer != GetCurrentProcessId()) continue;
    std::lock_guard lock(mutex_);
    texts_.push_back(copy);
    arrived_.notify_all();
  }
}

bool DebuggerOutputListener::WaitFor(std::size_t count) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, kArrivalTimeout, [&] { return texts_.size() >= count; });
}

std::vector<std::string> DebuggerOutputListener::Texts() {
  std::lock_guard lock(mutex_);
  return texts_;
}
