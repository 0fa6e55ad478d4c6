/*
 * Formats printf-style text into strings and copies strings into raw character buffers.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "numora/host/utilities.h"

std::string BaseOperation::Format(const char* format, ...) {
  if (format == nullptr) return {};
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up the list it reads, so it gets a copy and args stays unread for the second
  // pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<std::size_t>(length));
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

// The caller owns the buffer and frees it with delete[].
char* BaseOperation::AllocateBuffer(const std::string& text) {
  auto* buffer = new char[text.size() + 1];
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer;
}
