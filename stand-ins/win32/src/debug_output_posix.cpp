/*
 * Debug text goes either to a process-wide list, while at least one capture lives, or to stderr.
 * Overlapping captures share that one list, and one mutex guards both the list and the capture
 * count.
 */
#include <cstdio>
#include <cstring>
#include <mutex>

#include "numora/host/win32_api.h"
#include "win32_layer/debug_output.h"

namespace {

struct DebugSink {
  std::mutex mutex;
  int captures = 0;
  std::vector<std::string> texts;
};

DebugSink& Sink() {
  // Never deleted, so text written during static destruction still finds a usable sink.
  static auto* sink = new DebugSink();
  return *sink;
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  if (sink.captures > 0) {
    sink.texts.emplace_back(text);
    return;
  }
  std::fputs(text, stderr);
  const std::size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
}

namespace win32_layer {

DebugOutputCapture::DebugOutputCapture() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  // Only the first of overlapping captures clears the list; a nested one also sees the texts
  // already kept.
  if (sink.captures++ == 0) sink.texts.clear();
}

DebugOutputCapture::~DebugOutputCapture() {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  --sink.captures;
}

std::vector<std::string> DebugOutputCapture::Texts() const {
  DebugSink& sink = Sink();
  std::lock_guard lock(sink.mutex);
  return sink.texts;
}

}  // namespace win32_layer
