// OutputDebugStringA raises DBG_PRINTEXCEPTION_C before it falls back to the system's
// debugger-output channel; while a capture lives, a vectored handler takes the text there.
// An attached debugger sees the exception first and keeps the text from the capture.
#include <windows.h>

#include <cstring>
#include <mutex>

#include "win32_layer/debug_output.h"

namespace {

struct DebugSink {
  std::mutex mutex;
  int captures = 0;
  PVOID handler = nullptr;
  std::vector<std::string> texts;
};

DebugSink& Sink() {
  static auto* sink = new DebugSink();
  return *sink;
}

LONG CALLBACK TakeDebugText(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (record.ExceptionCode != DBG_PRINTEXCEPTION_C || record.NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  const std::size_t size = record.ExceptionInformation[0];  // counts the terminating NUL
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  if (sink.captures == 0 || text == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  sink.texts.emplace_back(text, strnlen(text, size));
  return EXCEPTION_CONTINUE_EXECUTION;  // taken, as a debugger would take it
}

}  // namespace

namespace win32_layer {

DebugOutputCapture::DebugOutputCapture() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  if (sink.captures++ == 0) {
    sink.texts.clear();
    sink.handler = AddVectoredExceptionHandler(1, &TakeDebugText);
  }
}

DebugOutputCapture::~DebugOutputCapture() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  if (--sink.captures == 0 && sink.handler != nullptr) {
    RemoveVectoredExceptionHandler(sink.handler);
    sink.handler = nullptr;
  }
}

std::vector<std::string> DebugOutputCapture::Texts() const {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  return sink.texts;
}

}  // namespace win32_layer
