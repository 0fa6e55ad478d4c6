#include "diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace gndd_store {
namespace {

std::atomic<DiagnosticSink> g_sink{nullptr};

}  // namespace

void RouteDiagnostics(DiagnosticSink sink) noexcept { g_sink.store(sink); }

void Diagnose(std::initializer_list<std::string_view> parts) noexcept {
  char line[kMaxDiagnosticLine + 1];
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    const std::size_t take = std::min(part.size(), kMaxDiagnosticLine - length);
    if (take == 0) continue;
    std::memcpy(line + length, part.data(), take);
    length += take;
  }
  line[length] = '\0';
  if (const DiagnosticSink sink = g_sink.load()) {
    // A sink that throws (out of memory, say) loses its line, never the process.
    try {
      sink(line);
    } catch (...) {
    }
    return;
  }
  std::fprintf(stderr, "GNDD: %s\n", line);
}

}  // namespace gndd_store
